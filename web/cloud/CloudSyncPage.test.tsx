import { act, cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n, initI18n } from '../shell/i18n';
import { CloudSyncPage } from './CloudSyncPage';
import { SYNC_CONFIG_KEY } from './syncConfig';

vi.mock('../host/http', () => ({ fetch: vi.fn(async () => new Response(null, { status: 200 })) }));

function Where() {
  const l = useLocation();
  return <span data-testid="where">{l.pathname + l.search}</span>;
}

function open(path: string) {
  render(
    <MemoryRouter initialEntries={['/stats', path]} initialIndex={1}>
      <Routes>
        <Route path="/cloud-sync" element={<CloudSyncPage />} />
        <Route path="*" element={null} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
}

beforeAll(() => {
  initI18n();
});
beforeEach(() => localStorage.clear());
afterEach(async () => {
  // Unmounting the page stops the health polling.
  cleanup();
  await act(() => i18n.changeLanguage('zh-CN'));
});

describe('cloud-sync page', () => {
  it('opens the login dialog for "auth=1" while logged out and drops the parameter, keeping the others', async () => {
    open('/cloud-sync?from=tray&auth=1');
    expect(await screen.findByRole('dialog')).toBeTruthy();
    expect(screen.getByTestId('cloud-login-not-built').textContent).toContain('尚未提供');
    expect(screen.getByTestId('where').textContent).toBe('/cloud-sync?from=tray');
    expect(screen.getByTestId('cloud-sync-status').dataset.status).toBe('not_logged_in');
  });

  it('opens no dialog while logged in, and still drops the parameter', async () => {
    localStorage.setItem(SYNC_CONFIG_KEY, JSON.stringify({ user: { email: 'doc@example.test' }, hasAccessToken: true, autoSync: true }));
    open('/cloud-sync?auth=1');
    expect(screen.getByTestId('where').textContent).toBe('/cloud-sync');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByTestId('cloud-sync-status').dataset.status).toBe('enabled');
    expect(screen.getByText('doc@example.test')).toBeTruthy();
    expect(await screen.findByText('服务正常')).toBeTruthy();
  });

  it('says what is not built in the window language', async () => {
    await act(() => i18n.changeLanguage('en-US'));
    open('/cloud-sync');
    expect(screen.getByTestId('cloud-sync-not-built').textContent).toMatch(/^Cloud sync is not available in this version/);
    await act(() => i18n.changeLanguage('ja-JP'));
    expect(screen.getByTestId('cloud-sync-not-built').textContent).toMatch(/クラウド同期はまだ使えません/);
  });
});
