// The end-to-end build's local servers and their ports. The build names each server by a fixed port
// (tests/e2e/endpoints.e2e.json, and the allow-list's local cloud service); a run moves them all to
// free ports of its own, chosen once (by the suite's global set-up, or by the demo) and passed on in
// QLMR_E2E_PORTS as "BUILT=RUN,…". The fake servers take these ports as their defaults, and the
// program reads the same variable at start. Plain JavaScript, for the demo and the benchmarks too.
import { createServer } from 'node:net';
import ALLOWLIST from '../../../config/http-allowlist.json' with { type: 'json' };
import ENDPOINTS from '../endpoints.e2e.json' with { type: 'json' };

export const RUN_PORTS_VARIABLE = 'QLMR_E2E_PORTS';

const portOf = (address) => Number(new URL(address).port);

/** The ports the build was made with, by server. */
export const BUILT_PORTS = Object.freeze({
  hypergryph: portOf(ENDPOINTS.operator.hypergryph.hosts.accountService),
  gryphline: portOf(ENDPOINTS.operator.gryphline.hosts.accountService),
  cloud: portOf(ENDPOINTS.cloud.origin),
  update: portOf(ENDPOINTS.update.manifest),
  // The local development instance of the cloud service, which the HTTP cases stand in for.
  localCloud: portOf(ALLOWLIST.find((pattern) => pattern.startsWith('http://127.0.0.1:'))),
});

/** This run's port of every server: as QLMR_E2E_PORTS moves it, else the built one. */
export function runPorts(text = process.env[RUN_PORTS_VARIABLE] ?? '') {
  const moved = new Map(
    text
      .split(',')
      .filter((entry) => entry.trim())
      .map((entry) => entry.split('=').map(Number)),
  );
  return Object.fromEntries(Object.entries(BUILT_PORTS).map(([name, port]) => [name, moved.get(port) ?? port]));
}

/** Free ports for all servers, distinct from each other, in the form of QLMR_E2E_PORTS. */
export async function choosePorts() {
  const built = Object.values(BUILT_PORTS);
  // Each port stays taken until all are chosen, so no two servers get the same one.
  const held = await Promise.all(
    built.map(
      () =>
        new Promise((resolve, reject) => {
          const server = createServer();
          server.on('error', reject);
          server.listen(0, '127.0.0.1', () => resolve(server));
        }),
    ),
  );
  const text = built.map((port, i) => `${port}=${held[i].address().port}`).join(',');
  await Promise.all(held.map((server) => new Promise((resolve) => server.close(resolve))));
  return text;
}
