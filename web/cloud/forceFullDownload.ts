export const FORCE_FULL_DOWNLOAD_KEY = 'qlmr_sync_force_full_download_uids';

function readSet(): string[] {
  try {
    const value: unknown = JSON.parse(window.localStorage.getItem(FORCE_FULL_DOWNLOAD_KEY) ?? '[]');
    if (!Array.isArray(value)) return [];
    return Array.from(new Set(value.filter((uid): uid is string => typeof uid === 'string' && uid.trim() !== '')));
  } catch {
    return [];
  }
}

/** Marks an account so that the next cloud sync that reaches it downloads all of its cloud records. */
export function addForceFullDownloadUid(uid: string): void {
  if (typeof uid !== 'string' || uid.trim() === '') return;
  const uids = readSet();
  if (!uids.includes(uid)) uids.push(uid);
  try {
    window.localStorage.setItem(FORCE_FULL_DOWNLOAD_KEY, JSON.stringify(uids));
  } catch {
    // Not remembered; the next sync is an ordinary one.
  }
}
