#!/usr/bin/env node
// Runs the fake operator by hand, for trying the end-to-end build interactively:
//   node tests/e2e/fake-operator/cli.mjs [--page-size N] [--fixture FILE.json] [--fault ENDPOINT:JSON]...
// e.g. --fault 'u8Token:{"kind":"riskControl","status":404}'. Each request is printed as it comes.
import { readFileSync } from 'node:fs';
import { PROVIDERS, start } from './server.mjs';

const args = process.argv.slice(2);
const options = {};
const faults = [];
for (let i = 0; i < args.length; i++) {
  const a = args[i];
  if (a === '--page-size') options.pageSize = Number(args[++i]);
  else if (a === '--fixture') options.fixture = JSON.parse(readFileSync(args[++i], 'utf8'));
  else if (a === '--fault') {
    const spec = args[++i];
    const colon = spec.indexOf(':');
    faults.push([spec.slice(0, colon), JSON.parse(spec.slice(colon + 1))]);
  } else {
    console.error(`unknown argument ${a}`);
    process.exit(2);
  }
}

const fake = await start(options);
for (const [endpoint, fault] of faults) fake.fault(endpoint, fault);
for (const p of PROVIDERS) {
  const tokens = fake.accounts[p].map((a) => a.accountToken).join(', ');
  console.log(`${p}: ${fake.origin(p)}  account tokens: ${tokens || '(none)'}`);
}
const t0 = Date.now();
fake.on('request', (r) => {
  const wait = () => (r.answeredAt === null ? setTimeout(wait, 10) : print());
  const print = () =>
    console.log(`+${String(Math.round(r.at - t0)).padStart(7)} ms ${r.provider} ${r.method} ${r.path}${r.search} -> ${r.status ?? 'dropped'}${r.fault ? ` [${r.fault}]` : ''}`);
  wait();
});
const quit = async () => {
  await fake.stop();
  process.exit(0);
};
process.on('SIGINT', quit);
process.on('SIGTERM', quit);
