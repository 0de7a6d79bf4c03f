import type { ComponentType } from 'react';
import { CloudSyncPage, LeaderboardPage } from '../../cloud';
import { AccountPage } from '../../records/pages/AccountPage';
import { ImportPage } from '../../records/pages/ImportPage';
import { RecordsPage } from '../../records/pages/RecordsPage';
import { StatsPage } from '../../records/pages/StatsPage';
import { AboutPage } from '../../update';
import { SettingsPage } from '../settings';

export interface PageRoute {
  path: string;
  page: ComponentType;
}

/** The pages inside the main layout; "/" redirects to "/stats" and "/tray-menu" has no layout. */
export const PAGE_ROUTES: readonly PageRoute[] = [
  { path: '/records', page: RecordsPage },
  { path: '/sync', page: ImportPage },
  { path: '/stats', page: StatsPage },
  { path: '/account', page: AccountPage },
  { path: '/cloud-sync', page: CloudSyncPage },
  { path: '/leaderboard', page: LeaderboardPage },
  { path: '/settings', page: SettingsPage },
  { path: '/about', page: AboutPage },
];
