// Launches pell directly (no WebDriver), for tests that need its exit code or
// drive it only from outside (D-Bus), and the StatusNotifierWatcher stand-in.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { pellBinary, waitFor } from './harness.js';

const here = dirname(fileURLToPath(import.meta.url));
const run = promisify(execFile);

// A method call on the session bus; answers its printed reply.
export async function gdbus(dest, path, method, ...args) {
  const { stdout } = await run('gdbus', ['call', '--session', '--dest', dest, '--object-path', path, '--method',
    method, '--', ...args.map(String)], { timeout: 10000 });
  return stdout;
}

// The root menu's entries as {id, label} (a separator has no label).
export async function menuEntries(name) {
  const layout = await gdbus(name, '/MenuBar', 'com.canonical.dbusmenu.GetLayout', 0, -1, '[]');
  const entries = [];
  for (const match of layout.matchAll(/\((\d+), \{([^}]*)\}, (?:@av )?\[\]\)/g)) {
    const label = /'label': <'([^']*)'>/.exec(match[2]);
    entries.push({ id: Number(match[1]), label: label ? label[1] : '' });
  }
  return entries;
}

// Clicks the root menu's item with this label, as a tray host does.
export async function clickItem(name, label) {
  const entry = (await menuEntries(name)).find((e) => e.label === label);
  assert.ok(entry, `menu item ${label}`);
  await gdbus(name, '/MenuBar', 'com.canonical.dbusmenu.Event', entry.id, 'clicked', '<0>', 0);
}

// A child process with its output gathered line by line and its end as a promise.
function track(child) {
  const run = { child, stdout: [], stderr: [] };
  for (const stream of ['stdout', 'stderr']) {
    let rest = '';
    child[stream].setEncoding('utf8');
    child[stream].on('data', (chunk) => {
      const lines = (rest + chunk).split('\n');
      rest = lines.pop();
      run[stream].push(...lines);
    });
  }
  run.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ? signal : code)));
  return run;
}

// Starts the program itself with `args` in `home` (a makeHome() result), with
// `env` over the caller's environment.
export function launchPell(home, args = [], env = {}) {
  const child = spawn(pellBinary(), args, {
    env: { ...process.env, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1', ...env, ...home },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return track(child);
}

// The watcher stand-in; resolves once it owns its bus name.
export async function startWatcher() {
  const run = track(spawn('/usr/bin/python3', [join(here, 'tray_watcher.py')], { stdio: ['pipe', 'pipe', 'pipe'] }));
  await waitFor(() => run.stdout.includes('ready'), { what: 'the StatusNotifierWatcher', timeout: 5000 });
  run.stop = async () => {
    run.child.stdin.end();
    const timer = setTimeout(() => run.child.kill('SIGKILL'), 2000);
    await run.exited;
    clearTimeout(timer);
  };
  // The bus name of the item that the process `pid` registered (its name
  // carries the pid), so that other programs on the same bus do not count.
  run.item = (pid) =>
    waitFor(() => run.stdout.map((l) => /^registered (org\.kde\.StatusNotifierItem-(\d+)-\d+)$/.exec(l))
      .find((m) => m && Number(m[2]) === pid)?.[1], { what: `the tray item of ${pid} to register` });
  return run;
}

export async function stopProcess(run) {
  if (run.child.exitCode !== null || run.child.signalCode !== null) return;
  run.child.kill('SIGTERM');
  const timer = setTimeout(() => run.child.kill('SIGKILL'), 3000);
  await run.exited;
  clearTimeout(timer);
}
