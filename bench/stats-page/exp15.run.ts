import { mkdtempSync, mkdirSync, copyFileSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { it } from 'vitest';
import { Display, launch, ROOT, sleep } from '../../tests/e2e/lib/harness';

function tree(root: number): number[] {
  const children = new Map<number, number[]>();
  for (const e of readdirSync('/proc')) { if (!/^\d+$/.test(e)) continue; try { const st = readFileSync(`/proc/${e}/stat`, 'utf8'); const pp = Number(st.slice(st.lastIndexOf(')') + 2).split(' ')[1]); children.set(pp, [...(children.get(pp) ?? []), Number(e)]); } catch {} }
  const out = [root]; for (let i = 0; i < out.length; i++) out.push(...(children.get(out[i]) ?? [])); return out;
}
const pss = (pid: number) => { try { return Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))![1]) / 1024; } catch { return 0; } };
const cmd = (pid: number) => { try { return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ').slice(0, 90); } catch { return ''; } };

it('exp15', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'qlmr-exp-'));
  mkdirSync(path.join(dir, 'userdata'));
  if (process.env.EMPTY !== '1') copyFileSync('/tmp/sdx/h100k.db', path.join(dir, 'userdata', 'quillamar.db'));
  const display = await Display.start();
  const app = await launch(display, { dir, exe: path.join(ROOT, 'build/quillamar') });
  try {
    const page = await app.page('main');
    await page.evaluate(() => localStorage.setItem('qlmr.activeUid', '1:10001'));
    await page.reload();
    if (process.env.EMPTY !== '1') await page.waitForSelector('.vk-pool-card', { timeout: 60000 });
    await sleep(4000);
    const q = tree(app.proc.pid!).find((p) => cmd(p).includes('quillamar') && !cmd(p).includes('dbus') && !cmd(p).includes('sh -c'))!;
    const report = async (label: string) => {
      const ps = tree(q);
      console.log(label, 'total', ps.reduce((n, p) => n + pss(p), 0).toFixed(0), 'MiB');
      for (const p of ps) console.log('   ', pss(p).toFixed(0).padStart(5), cmd(p), p);
      const r = ps.filter((p) => cmd(p).includes('renderer')).sort((a, b) => pss(b) - pss(a))[0];
      console.log(require('node:child_process').execFileSync('python3', ['/tmp/sdx/smaps.py', String(r)], { encoding: 'utf8' }));
      const c = await page.createCDPSession();
      console.log('    page heap', JSON.stringify(await c.send('Runtime.getHeapUsage')));
      for (const w of page.workers()) {
        const r = await w.evaluate(() => 1).catch(() => 0);
        const wc = (w as unknown as { client: { send: (m: string) => Promise<unknown> } }).client;
        console.log('    worker', w.url().split('/').pop(), r, JSON.stringify(await wc.send('Runtime.getHeapUsage').catch((e) => String(e))));
      }
    };
    await report('settled');
    await sleep(8000);
    await report('12 s');
    await sleep(10000);
    await report('22 s');
    const c = await page.createCDPSession();
    await c.send('HeapProfiler.collectGarbage');
    for (const w of page.workers()) await (w as unknown as { client: { send: (m: string) => Promise<unknown> } }).client.send('HeapProfiler.collectGarbage').catch(() => {});
    await sleep(2000);
    await report('after gc');
  } finally {
    await app.stop();
    await display.stop();
  }
});
