import { ChartColumn, Cloud, History, Info, RefreshCw, Settings, Trophy, UserPlus, type LucideIcon } from 'lucide-react';

export interface NavItem {
  path: string;
  /** Looked up without a default text. */
  labelKey: string;
  /** Drawn at 20 px. */
  icon: LucideIcon;
}

/** The sidebar's entries, top to bottom. */
export const NAV_ITEMS: readonly NavItem[] = [
  { path: '/stats', labelKey: 'nav.stats', icon: ChartColumn },
  { path: '/records', labelKey: 'nav.records', icon: History },
  { path: '/sync', labelKey: 'nav.sync', icon: RefreshCw },
  { path: '/account', labelKey: 'nav.account', icon: UserPlus },
  { path: '/cloud-sync', labelKey: 'nav.cloudSync', icon: Cloud },
  { path: '/leaderboard', labelKey: 'nav.leaderboard', icon: Trophy },
  { path: '/settings', labelKey: 'nav.settings', icon: Settings },
  { path: '/about', labelKey: 'nav.about', icon: Info },
];

/** The header's title key: "/" is the statistics page; "/cloud-sync" gives "nav.cloudSync". */
export function titleKeyForPath(pathname: string): string {
  if (pathname === '/') return 'nav.stats';
  return `nav.${pathname.replace(/^\//, '').replace(/-([a-z])/g, (_, c: string) => c.toUpperCase())}`;
}

/** A navigation request from the host: a path of this origin (one leading "/", not "//host"). */
export function isAppPath(path: unknown): path is string {
  return typeof path === 'string' && path.startsWith('/') && !path.startsWith('//');
}
