// Desktop parts for the page tests: a private session bus, a real notification
// daemon (dunst) on it, dbus-monitor watching the Notify calls, another X
// client holding a key grab, and xdotool.
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { waitFor } from './harness.js';

const run = promisify(execFile);

// No <servicedir>: nothing is started on demand, so "no daemon" stays true
// until a test starts one itself.
const BUS_CONFIG = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

function lines(stream, onLine) {
  let rest = '';
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    rest += chunk;
    const parts = rest.split('\n');
    rest = parts.pop();
    parts.forEach(onLine);
  });
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const ended = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  await Promise.race([ended, new Promise((resolve) => setTimeout(resolve, 3000))]);
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
}

// Parses dbus-monitor's text form of one Notify call (top-level values indented
// by three spaces, hint keys by nine, each followed by its variant line) into
// {app, replaces, icon, summary, body, hints: {name: value}, timeout}.
function parseNotify(block) {
  const top = [];
  const hints = {};
  let key = null;
  for (const line of block) {
    const value = /^   (?:string "(.*)"|u?int32 (-?\d+))$/.exec(line);
    if (value) top.push(value[1] ?? Number(value[2]));
    const hintKey = /^ {9}string "(.*)"$/.exec(line);
    if (hintKey) key = hintKey[1];
    const variant = /^ {9}variant\s+(?:string "(.*)"|\w+ (.*))$/.exec(line);
    if (variant && key !== null) {
      hints[key] = variant[1] ?? variant[2];
      key = null;
    }
  }
  const [app, replaces, icon, summary, body, timeout] = top;
  return { app, replaces, icon, summary, body, hints, timeout };
}

// A session bus of our own; `stop()` ends it and everything started on it.
export async function startBus() {
  const dir = mkdtempSync(join(tmpdir(), 'pell-bus-'));
  const config = join(dir, 'bus.conf');
  writeFileSync(config, BUS_CONFIG);
  const daemon = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise((resolve, reject) => {
    daemon.once('error', reject);
    daemon.once('exit', (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
    lines(daemon.stdout, (line) => line && resolve(line.trim()));
  });
  const children = [];
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address };
  const bus = {
    address,
    env,
    // Every Notify call seen on the bus, in order, with the time it was seen (`seenAt`).
    notifications: [],

    async startMonitor() {
      const monitor = spawn('dbus-monitor', ['--address', address,
        "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"], {
        stdio: ['ignore', 'pipe', 'ignore'],
      });
      children.push(monitor);
      let ready = false;
      let block = null;
      lines(monitor.stdout, (line) => {
        if (/member=NameAcquired/.test(line)) ready = true;
        if (/^method call .* member=Notify$/.test(line)) block = [];
        else if (block) block.push(line);
        if (block && /^   int32 -?\d+$/.test(line)) {
          bus.notifications.push({ ...parseNotify(block), seenAt: Date.now() });
          block = null;
        }
      });
      await waitFor(() => ready, { what: 'dbus-monitor' });
    },

    async startDunst() {
      const dunst = spawn('dunst', [], { env, stdio: 'ignore' });
      children.push(dunst);
      await waitFor(() => bus.dunstctl('count').then(() => true), { what: 'dunst on the bus' });
      return {
        stop: async () => {
          await stopChild(dunst);
          await waitFor(async () => !(await bus.hasName('org.freedesktop.Notifications')), {
            what: 'dunst to leave the bus',
          });
        },
      };
    },

    // The host's own test service that takes Notify calls and never answers.
    async startHungDaemon() {
      const record = join(dir, 'hung.jsonl');
      const script = new URL('../../host/notification/fake_notification_server.py', import.meta.url).pathname;
      const hung = spawn('/usr/bin/python3', [script, record, '--hang'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
      children.push(hung);
      await new Promise((resolve, reject) => {
        hung.once('exit', (code) => reject(new Error(`the hung service ended with ${code}`)));
        lines(hung.stdout, (line) => line === 'ready' && resolve());
      });
      return { stop: () => stopChild(hung) };
    },

    async dunstctl(...args) {
      const { stdout } = await run('dunstctl', args, { env, timeout: 5000 });
      return stdout;
    },

    // The summaries dunst has closed (its history lists only closed ones).
    async dunstHistory() {
      await bus.dunstctl('close-all');
      const history = JSON.parse(await bus.dunstctl('history'));
      return history.data.flat().map((n) => ({ summary: n.summary.data, app: n.appname.data }));
    },

    async hasName(name) {
      const { stdout } = await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
        '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', name], { env, timeout: 5000 });
      return stdout.includes('true');
    },

    async stop() {
      for (const child of children.reverse()) await stopChild(child);
      await stopChild(daemon);
      rmSync(dir, { recursive: true, force: true });
    },
  };
  return bus;
}

export async function xdotool(...args) {
  const { stdout } = await run('xdotool', args, { timeout: 10000 });
  return stdout.trim();
}

// Settings of the X server, e.g. xset('r', 'off') for no key autorepeat.
export async function xset(...args) {
  await run('xset', args, { timeout: 10000 });
}

// Another X client that grabs `keystring` (GTK accelerator form, e.g.
// "<Ctrl><Alt>G") until stopped, so that our program cannot have it.
export async function holdKeyGrab(keystring) {
  const script = `
import sys, gi
gi.require_version('Gtk', '3.0'); gi.require_version('Keybinder', '3.0')
from gi.repository import Gtk, Keybinder
Keybinder.init()
print('bound' if Keybinder.bind(sys.argv[1], lambda *a: None) else 'refused', flush=True)
Gtk.main()
`;
  const child = spawn('/usr/bin/python3', ['-c', script, keystring], {
    env: { ...process.env, NO_AT_BRIDGE: '1' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const answer = await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`the key grabber ended with ${code}`)));
    lines(child.stdout, resolve);
  });
  if (answer !== 'bound') throw new Error(`the key grabber could not grab ${keystring}`);
  return { stop: () => stopChild(child) };
}

export async function labels(pell) {
  return pell.call('plugin:window|get_all_windows');
}

// The shown X window of the program with process `pid` whose role is `label`
// (the shell gives each window its label as WM_WINDOW_ROLE); null while none is.
// Titles do not serve: xdotool's name search does not tell the Chinese ones apart.
export async function shownWindowOf(pid, label) {
  const ids = await xdotool('search', '--onlyvisible', '--pid', String(pid), '.').catch(() => '');
  for (const id of ids.split('\n').filter(Boolean)) {
    const { stdout } = await run('xprop', ['-id', id, 'WM_WINDOW_ROLE'], { timeout: 10000 });
    if (stdout.includes(`"${label}"`)) return id;
  }
  return null;
}
