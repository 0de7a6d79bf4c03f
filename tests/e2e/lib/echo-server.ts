// A small HTTP server on 127.0.0.1 for the host's HTTP plugin: it echoes requests, answers chosen
// statuses, redirects, hangs and breaks off bodies on request, and records every request it saw.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';

export interface SeenRequest {
  method: string;
  url: string;
  headers: IncomingMessage['headers'];
  body: Buffer;
  /** Set once the client has gone away before the answer was complete. */
  aborted: boolean;
  /** Body bytes of a /trickle answer written so far. */
  sent: number;
}

/** The length of a /trickle answer: at one byte every 2 s, more than half an hour. */
export const TRICKLE_BYTES = 1000;

export class EchoServer {
  readonly seen: SeenRequest[] = [];

  private constructor(private server: Server, readonly port: number) {}

  get origin() {
    return `http://127.0.0.1:${this.port}`;
  }

  /**
   * Routes: /echo (method, address, headers and body as JSON), /status/CODE, /redirect?to=ADDRESS
   * (302), /loop (redirects to itself), /bytes (the 256 byte values), /hang (never answers),
   * /slow-body (a head and part of a body, then nothing), /broken-body (promises 100 bytes, sends
   * 10 and closes), /huge (400 MB, with its length announced when ?length is given), /trickle (a
   * head announcing TRICKLE_BYTES, then one byte every 2 s to the end).
   */
  static async start(port: number): Promise<EchoServer> {
    const server = createServer();
    const echo = new EchoServer(server, port);
    server.on('request', (req, res) => echo.answer(req, res));
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, '127.0.0.1', () => resolve());
    });
    return echo;
  }

  private answer(req: IncomingMessage, res: ServerResponse) {
    const chunks: Buffer[] = [];
    const seen: SeenRequest = { method: req.method ?? '', url: req.url ?? '', headers: req.headers, body: Buffer.alloc(0), aborted: false, sent: 0 };
    this.seen.push(seen);
    res.on('close', () => {
      if (!res.writableFinished) seen.aborted = true;
    });
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      seen.body = Buffer.concat(chunks);
      const url = new URL(seen.url, this.origin);
      const status = url.pathname.match(/^\/status\/(\d{3})$/);
      if (url.pathname === '/echo') {
        res.writeHead(200, { 'content-type': 'application/json', 'x-echo': 'yes', 'set-cookie': 'session=from-echo; Path=/' });
        res.end(JSON.stringify({ method: seen.method, url: seen.url, headers: seen.headers, body: seen.body.toString('utf8') }));
      } else if (status) {
        res.writeHead(Number(status[1]), { 'content-type': 'text/plain' });
        res.end(`status ${status[1]}`);
      } else if (url.pathname === '/redirect') {
        res.writeHead(302, { location: url.searchParams.get('to') ?? '/' });
        res.end();
      } else if (url.pathname === '/loop') {
        res.writeHead(302, { location: '/loop' });
        res.end();
      } else if (url.pathname === '/huge') {
        const chunk = Buffer.alloc(1024 * 1024, 0x61);
        const total = 400;
        res.writeHead(200, { 'content-type': 'application/octet-stream', ...(url.searchParams.has('length') ? { 'content-length': String(total * chunk.length) } : {}) });
        let sent = 0;
        const more = () => {
          while (sent < total && !res.destroyed) {
            sent++;
            if (!res.write(chunk)) return void res.once('drain', more);
          }
          if (sent >= total) res.end();
        };
        more();
      } else if (url.pathname === '/trickle') {
        res.writeHead(200, { 'content-type': 'application/json', 'content-length': String(TRICKLE_BYTES) });
        const timer = setInterval(() => {
          if (res.destroyed) return clearInterval(timer);
          res.write(' ');
          if (++seen.sent < TRICKLE_BYTES) return;
          clearInterval(timer);
          res.end();
        }, 2000);
        res.on('close', () => clearInterval(timer));
      } else if (url.pathname === '/bytes') {
        res.writeHead(200, { 'content-type': 'application/octet-stream' });
        res.end(Buffer.from(Array.from({ length: 256 }, (_, i) => i)));
      } else if (url.pathname === '/hang') {
        // no answer
      } else if (url.pathname === '/slow-body') {
        res.writeHead(200, { 'content-type': 'text/plain' });
        res.write('first part');
      } else if (url.pathname === '/broken-body') {
        res.writeHead(200, { 'content-type': 'text/plain', 'content-length': '100' });
        res.write('0123456789', () => res.destroy());
      } else {
        res.writeHead(404, { 'content-type': 'text/plain' });
        res.end('no such route');
      }
    });
  }

  /** Requests whose path starts with this text. */
  requestsTo(pathPrefix: string): SeenRequest[] {
    return this.seen.filter((r) => r.url.startsWith(pathPrefix));
  }

  async stop() {
    this.server.closeAllConnections();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }
}
