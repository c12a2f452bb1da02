// The XEmbed fallback: with no StatusNotifier watcher on the bus and `trayer`
// as the tray, a left click on the icon shows the hidden main window without a
// menu once the button is released, a right click opens the menu, and its
// "退出" ends the process with 0.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { makeHome, sleep, waitFor } from './harness.js';
import { launchPell, stopProcess } from './tray_launch.js';

const run = promisify(execFile);

async function x(...args) {
  return (await run(args[0], args.slice(1), { timeout: 10000 })).stdout;
}

// Top-level windows of the process `pid` that are on screen (its status icon's
// plug, of class "pell", aside).
async function viewableWindows(pid) {
  const ids = (await x('xdotool', 'search', '--all', '--pid', String(pid), '--class', '^com\\.norvak\\.pell$').catch(() => ''))
    .trim().split('\n').filter(Boolean);
  const shown = [];
  for (const id of ids) {
    const info = await x('xwininfo', '-id', id).catch(() => '');
    if (info.includes('IsViewable')) shown.push({ id, name: /xwininfo: Window id: \S+ "(.*)"/.exec(info)?.[1] });
  }
  return shown;
}

async function watcherPresent() {
  const out = await x('gdbus', 'call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.kde.StatusNotifierWatcher');
  return out.includes('true');
}

test('without a watcher the XEmbed icon keeps left and right clicks apart', async (t) => {
  // A watcher of an earlier test may still be leaving the bus.
  if (await waitFor(async () => !(await watcherPresent()), { timeout: 3000, what: 'no watcher' }).catch(() => false) !== true) {
    t.skip('a StatusNotifierWatcher runs on this bus');
    return;
  }
  const trayer = spawn('trayer', ['--edge', 'top', '--align', 'left', '--widthtype', 'pixel', '--width', '200',
    '--height', '32', '--SetDockType', 'false'], { stdio: 'ignore' });
  const pell = launchPell(makeHome(), ['--autostart']);
  const pid = pell.child.pid;
  try {
    // The status icon's plug carries the icon's name as its class.
    const icon = await waitFor(async () => (await x('xdotool', 'search', '--all', '--pid', String(pid), '--classname', '^pell$').catch(() => ''))
      .trim().split('\n')[0], { what: 'the status icon' });
    const geometry = await waitFor(async () => {
      const g = await x('xdotool', 'getwindowgeometry', '--shell', icon);
      const v = Object.fromEntries(g.trim().split('\n').map((l) => l.split('=')));
      return Number(v.WIDTH) > 1 && v;
    }, { what: 'the icon to be embedded' });
    const [cx, cy] = [Number(geometry.X) + Number(geometry.WIDTH) / 2, Number(geometry.Y) + Number(geometry.HEIGHT) / 2];
    assert.deepEqual(await viewableWindows(pid), [], 'started with --autostart: nothing shown');

    // The left button acts on its release: pressed and held, nothing shows.
    await x('xdotool', 'mousemove', String(cx), String(cy), 'mousedown', '1');
    await sleep(800);
    assert.deepEqual(await viewableWindows(pid), [], 'the left button held down shows nothing');
    await x('xdotool', 'mouseup', '1');
    const shown = await waitFor(async () => {
      const w = await viewableWindows(pid);
      return w.length > 0 && w;
    }, { what: 'main after a left click' });
    await sleep(300);
    assert.deepEqual((await viewableWindows(pid)).map((w) => w.name), ['Pell 待办'], 'main only, no menu');
    assert.equal(shown.length, 1);

    await x('xdotool', 'mousemove', String(cx), String(cy), 'click', '3');
    await waitFor(async () => (await viewableWindows(pid)).length === 2, { what: 'the menu after a right click' });
    // The last entry is "退出": Up from no selection wraps to it.
    await x('xdotool', 'key', 'Up', 'Return');
    assert.equal(await pell.exited, 0, pell.stderr.join('\n'));
  } finally {
    await stopProcess(pell);
    trayer.kill('SIGTERM');
  }
});
