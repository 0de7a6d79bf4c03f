// The maker's update host as the end-to-end build sees it: the update manifest at
// /quillamar/latest.json and packages below /packages/, on 127.0.0.1 at the run's update port.
// Packages go out in a few pieces with pauses between them; the server can hold all but the first
// piece until the test lets it go, so that a download surely reports progress more than once.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { E2E_KEYDIR, sleep } from './harness';
import { runPorts } from './ports.mjs';

export const UPDATE_PORT = runPorts().update;
export const UPDATE_ORIGIN = `http://127.0.0.1:${UPDATE_PORT}`;
export const MANIFEST_PATH = '/quillamar/latest.json';
/** The secret half of the key the end-to-end build trusts. */
export const TRUSTED_KEY = path.join(E2E_KEYDIR, 'updater.key');

/** The manifest's platform key for this machine, as the host names it. */
export const TARGET = `linux-${({ x64: 'x86_64', arm64: 'aarch64', ia32: 'i686' } as Record<string, string>)[process.arch] ?? process.arch}`;

export interface ManifestAnswer {
  status: number;
  body?: unknown;
}

export class UpdateServer {
  /** Paths asked for, in order. */
  readonly requests: string[] = [];
  manifest: ManifestAnswer = { status: 404 };
  /** While set, each package download sends its first piece and waits for `release()`. */
  holdAfterFirstPiece = false;
  private packages = new Map<string, Buffer>();
  private held: (() => void)[] = [];

  private constructor(private server: Server) {}

  static async start(): Promise<UpdateServer> {
    const server = createServer();
    const us = new UpdateServer(server);
    server.on('request', (req, res) => {
      const url = req.url ?? '/';
      us.requests.push(url);
      if (url === MANIFEST_PATH) {
        const { status, body } = us.manifest;
        res.writeHead(status, body === undefined ? {} : { 'content-type': 'application/json' });
        res.end(body === undefined ? undefined : JSON.stringify(body));
        return;
      }
      const pkg = us.packages.get(url);
      if (!pkg) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': pkg.length });
      void (async () => {
        const piece = Math.ceil(pkg.length / 4);
        const hold = us.holdAfterFirstPiece;
        for (let at = 0; at < pkg.length; at += piece) {
          res.write(pkg.subarray(at, at + piece));
          if (hold && at === 0) await new Promise<void>((resolve) => us.held.push(resolve));
          else await sleep(30);
        }
        res.end();
      })();
    });
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen(UPDATE_PORT, '127.0.0.1', () => resolve());
    });
    return us;
  }

  /** Sends the rest of every download held after its first piece; answers how many there were. */
  release(): number {
    const held = this.held.splice(0);
    for (const go of held) go();
    return held.length;
  }

  /** Serves bytes at /packages/NAME and answers that address. */
  addPackage(name: string, bytes: Buffer): string {
    this.packages.set(`/packages/${name}`, bytes);
    return `${UPDATE_ORIGIN}/packages/${name}`;
  }

  /** Offers a version whose package for this machine is at url with this signature. */
  offer(version: string, url: string, signature: string, extra: Record<string, unknown> = {}) {
    this.manifest = { status: 200, body: { version, ...extra, platforms: { [TARGET]: { url, signature } } } };
  }

  async stop() {
    this.server.closeAllConnections();
    await new Promise((r) => this.server.close(r));
  }
}

/** Signs bytes with a minisign secret key; answers base64 of the signature file, as manifests carry it. */
export function sign(secretKey: string, bytes: Buffer, opts: { legacy?: boolean } = {}): string {
  const dir = mkdtempSync(path.join(tmpdir(), 'qlmr-e2e-sign-'));
  const file = path.join(dir, 'package');
  writeFileSync(file, bytes);
  try {
    execFileSync('minisign', ['-S', ...(opts.legacy ? ['-l'] : []), '-s', secretKey, '-m', file], { stdio: ['ignore', 'ignore', 'pipe'] });
    return readFileSync(`${file}.minisig`).toString('base64');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** A throw-away key pair in dir that the program does not trust; answers the secret key's path. */
export function makeStrangerKey(dir: string): string {
  execFileSync('minisign', ['-G', '-W', '-p', path.join(dir, 'stranger.pub'), '-s', path.join(dir, 'stranger.key')], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  return path.join(dir, 'stranger.key');
}
