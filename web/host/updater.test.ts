import { afterEach, describe, expect, it } from 'vitest';
import { installFakeHost, type FakeHost } from './testing';
import { check, downloadAndInstall, UPDATER_PROGRESS_EVENT, type DownloadEvent } from './updater';

let host: FakeHost;

afterEach(() => host?.uninstall());

describe('updater', () => {
  it('answers the host check, null included', async () => {
    host = installFakeHost();
    const offer = { available: true, currentVersion: '0.4.1', version: '0.5.0', date: null, body: 'notes' };
    host.handle('plugin:updater|check', () => offer);
    expect(await check()).toEqual(offer);
    host.handle('plugin:updater|check', () => null);
    expect(await check()).toBeNull();
  });

  it('reports progress until the install settles and then stops listening', async () => {
    host = installFakeHost();
    const seen: DownloadEvent[] = [];
    host.handle('plugin:updater|download_and_install', () => {
      host.emit(UPDATER_PROGRESS_EVENT, { event: 'Started', contentLength: 10 });
      host.emit(UPDATER_PROGRESS_EVENT, { event: 'Progress', chunkLength: 10 });
      host.emit(UPDATER_PROGRESS_EVENT, { event: 'Finished' });
      return null;
    });
    await downloadAndInstall((e) => seen.push(e));
    expect(seen.map((e) => e.event)).toEqual(['Started', 'Progress', 'Finished']);

    host.handle('plugin:updater|download_and_install', () => {
      host.emit(UPDATER_PROGRESS_EVENT, { event: 'Started', contentLength: null });
      throw 'the update package is refused: the signature does not match the data';
    });
    await expect(downloadAndInstall((e) => seen.push(e))).rejects.toBe('the update package is refused: the signature does not match the data');
    host.emit(UPDATER_PROGRESS_EVENT, { event: 'Finished' });
    expect(seen.map((e) => e.event)).toEqual(['Started', 'Progress', 'Finished', 'Started']);
    expect(host.calls.filter((c) => c.cmd === 'plugin:event|unlisten')).toHaveLength(2);
  });
});
