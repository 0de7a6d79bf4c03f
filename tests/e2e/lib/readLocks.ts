// Another program holding a database's read locks, as a backup tool can: SQLite's readers then try
// for some seconds to get a read mark of the WAL index and give up with "locking protocol". Node
// has no record locks, so a small Python process takes them on the -shm file, as SQLite's own
// POSIX locks, and holds them until released.
import { spawn } from 'node:child_process';

// Bytes 120 to 127 of the -shm file are the WAL index's locks: write, checkpoint, recovery, then
// the five read marks. All five read marks are held exclusively.
const HOLDER = `
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
while True:
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 5, 123, os.SEEK_SET)
        break
    except OSError:
        time.sleep(0.005)  # a reader of the program holds a mark for the moment
print('held', flush=True)
sys.stdin.read()
`;

export interface HeldReadLocks {
  /** Lets the locks go (the holder ends) and resolves once they are free. */
  release(): Promise<void>;
}

/** Holds the read locks of the database `file` (in WAL mode and open, so that its -shm exists). */
export async function holdReadLocks(file: string): Promise<HeldReadLocks> {
  const holder = spawn('python3', ['-c', HOLDER, `${file}-shm`], { stdio: ['pipe', 'pipe', 'inherit'] });
  const ended = new Promise<number | null>((resolve) => holder.once('exit', resolve));
  await new Promise<void>((resolve, reject) => {
    let out = '';
    holder.stdout.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes('held')) resolve();
    });
    ended.then((code) => reject(new Error(`the lock holder ended (${code}) before it held the locks`)));
  });
  return {
    async release() {
      holder.stdin.end();
      await ended;
    },
  };
}
