// Starts the end-to-end build isolated from the user's own data, as the suite and the demo run it:
// from a folder of its own (its database lives beside the executable), with HOME and the XDG
// folders below a home of its own, and a private D-Bus session whose keyring is unlocked. Plain
// JavaScript, so that the demo runs it with node alone.
import { spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { RUN_PORTS_VARIABLE } from './ports.mjs';

/** Copies the executable into dir (once) and makes the home's folders. */
export function prepareProgram(exe, dir, home) {
  mkdirSync(dir, { recursive: true });
  if (!existsSync(path.join(dir, 'quillamar'))) copyFileSync(exe, path.join(dir, 'quillamar'));
  chmodSync(path.join(dir, 'quillamar'), 0o755);
  for (const d of ['.local/share', '.config', '.cache', 'run', 'Downloads', 'Documents', 'bin']) mkdirSync(path.join(home, d), { recursive: true });
  chmodSync(path.join(home, 'run'), 0o700);
}

/**
 * The program's environment: the home's folders, the display, the remote-debugging port and the
 * run's server ports (QLMR_E2E_PORTS of this process unless given).
 */
export function programEnv({ home, display, debugPort, ports = process.env[RUN_PORTS_VARIABLE] ?? '' }) {
  return {
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_RUNTIME_DIR: path.join(home, 'run'),
    XDG_DOWNLOAD_DIR: path.join(home, 'Downloads'),
    XDG_DOCUMENTS_DIR: path.join(home, 'Documents'),
    ...(display ? { DISPLAY: display } : {}),
    ...(debugPort ? { QTWEBENGINE_REMOTE_DEBUGGING: String(debugPort) } : {}),
    // Qt WebEngine refuses its sandbox when run as root.
    ...(process.getuid?.() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
    [RUN_PORTS_VARIABLE]: ports,
  };
}

/**
 * A session bus configuration like the system's, listening in the folder: the bus's socket is
 * made there, not in /tmp, where a killed bus would leave it. Undefined when the folder's path is
 * too long for a socket address.
 */
function busConfig(folder) {
  if (Buffer.byteLength(folder) > 80) return undefined;
  const file = path.join(folder, 'session-bus.conf');
  writeFileSync(
    file,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=${folder}</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  chmodSync(file, 0o644);
  return file;
}

/**
 * Starts ./quillamar in dir, in a process group of its own. With the secret service (default) it
 * runs in a private session bus with an unlocked keyring (its socket in busFolder when given);
 * without it, at an address where no bus listens, so that nothing is started on demand either.
 * With a user ({uid, gid}) it runs as that user (root ignores file modes).
 */
export function spawnProgram(dir, env, { secretService = true, user, busFolder } = {}) {
  const options = { cwd: dir, detached: true, stdio: ['ignore', 'pipe', 'pipe'] };
  const as = (command, args) => (user ? ['setpriv', [`--reuid=${user.uid}`, `--regid=${user.gid}`, '--clear-groups', '--', command, ...args]] : [command, args]);
  if (!secretService) {
    return spawn(...as('./quillamar', []), { ...options, env: { ...env, DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(env.HOME, 'run', 'no-bus')}` } });
  }
  const script = 'echo -n qlmr-e2e | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec ./quillamar';
  const config = busFolder && busConfig(busFolder);
  return spawn(...as('dbus-run-session', [...(config ? [`--config-file=${config}`] : []), '--', 'sh', '-c', script]), { ...options, env });
}
