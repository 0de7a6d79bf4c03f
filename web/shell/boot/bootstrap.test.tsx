import { act } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bootstrap } from './bootstrap';

const storage = vi.hoisted(() => ({ init: vi.fn(), tokens: vi.fn() }));
vi.mock('../../store', () => ({ initStorage: storage.init }));
vi.mock('../../cloud', () => ({ initSyncTokens: storage.tokens }));
vi.mock('../app/App', () => ({ App: () => <p>app</p> }));

let root: HTMLElement;
beforeEach(() => {
  storage.tokens.mockReset().mockResolvedValue(undefined);
  root = document.createElement('div');
  document.body.appendChild(root);
});
afterEach(() => {
  root.remove();
});

describe('bootstrap', () => {
  it('renders only after the storage initialisation has finished', async () => {
    let finish!: (v: unknown) => void;
    storage.init.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const booted = bootstrap(root);
    await act(async () => {});
    expect(root.innerHTML).toBe('');
    const result = { migrated: true, cleanedUp: { gacha: 0, weapon: 0 } };
    await act(async () => {
      finish(result);
      await booted;
    });
    expect(root.textContent).toBe('app');
    expect(log).toHaveBeenCalledWith('[App] 数据迁移完成:', result);
  });

  it('logs nothing for a start without migration', async () => {
    storage.init.mockResolvedValue({ migrated: false, cleanedUp: { gacha: 0, weapon: 0 } });
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    await act(() => bootstrap(root));
    expect(root.textContent).toBe('app');
    expect(log).not.toHaveBeenCalled();
  });

  it('loads the cloud tokens before the first render', async () => {
    storage.init.mockResolvedValue({ migrated: false, cleanedUp: { gacha: 0, weapon: 0 } });
    let finish!: () => void;
    storage.tokens.mockReturnValue(new Promise<void>((resolve) => (finish = resolve)));
    const booted = bootstrap(root);
    await act(async () => {});
    expect(storage.tokens).toHaveBeenCalledTimes(1);
    expect(root.innerHTML).toBe('');
    await act(async () => {
      finish();
      await booted;
    });
    expect(root.textContent).toBe('app');
  });

  it('logs a failed initialisation and renders all the same', async () => {
    storage.init.mockRejectedValue('Command plugin:sql|load not allowed by ACL');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(() => bootstrap(root));
    expect(error).toHaveBeenCalledWith('[App] 存储系统初始化失败:', 'Command plugin:sql|load not allowed by ACL');
    expect(root.textContent).toBe('app');
  });
});
