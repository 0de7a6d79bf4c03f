// Page tests of the account and import views: a fresh store (real SQLite behind a fake host), the
// fake operator answering the host's HTTP route in-process, and the page modules loaded anew so
// that they share the fresh store.
import endpoints from '@config/endpoints';
import { create, type FakeOperator, type StartOptions } from '../../../../tests/e2e/fake-operator/server.mjs';
import { openFreshStore, type FreshStore } from '../../../store/testing/freshStore';

export type HostFetch = (input: string, init?: object) => Promise<Response>;

export interface PageWorld {
  store: FreshStore;
  fake: FakeOperator;
}

/** `route` receives the host's HTTP route; the test file's mock of ../../host/http calls it. */
export async function openPageWorld(route: (fetch: HostFetch) => void, options: Omit<StartOptions, 'ports'> = {}): Promise<PageWorld> {
  const store = await openFreshStore();
  const fake = create({ pageSize: 5, ...options });
  route(fake.fetcher(endpoints) as HostFetch);
  (await import('../../../shell/i18n')).initI18n();
  return { store, fake };
}
