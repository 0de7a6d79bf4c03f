// The backup read the plain way, as a test's oracle: every account and every record of both
// tables, each read whole and at once.
import type { ExportData } from '../types';
import type { FreshStore } from './freshStore';

export async function backupReadWhole(store: FreshStore): Promise<ExportData> {
  const [accounts, records, weaponRecords] = await Promise.all([
    store.accounts.getAccounts(),
    store.records.getGachaRecords(),
    store.records.getWeaponRecords(),
  ]);
  return { schemaVersion: 2, exportedAt: Date.now(), accounts, records, weaponRecords };
}
