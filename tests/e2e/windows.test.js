// Windows made from the page's options, as the X server sees them, and the
// window events each page receives.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import { startPell, waitFor } from './harness.js';

const x11 = (command, ...args) => execFileSync(command, args, { encoding: 'utf8' });
// The mapped top-level window with this title (GTK keeps unmapped helper windows too).
const windowId = (title) => waitFor(
  () => x11('xdotool', 'search', '--onlyvisible', '--name', `^${title}$`).trim().split('\n')[0],
  { what: `X window "${title}"` },
);

test('window options reach the X server and window events reach the page', async () => {
  const pell = await startPell();
  try {
    await pell.call('plugin:webview|create_webview_window', {
      options: {
        label: 'mini', url: '/mini', title: 'Pell 待办浮窗', width: 300, height: 184, minWidth: 200, minHeight: 90,
        maxWidth: 600, x: 100, y: 200, visible: false, skipTaskbar: true, alwaysOnTop: true, focus: false,
        decorations: false, transparent: true, maximizable: false, minimizable: false,
      },
    });
    const get = (command, label = 'mini') => pell.call(`plugin:window|${command}`, { label });
    assert.equal(await get('is_visible'), false);
    assert.equal(await get('is_always_on_top'), true);
    assert.equal(await get('is_decorated'), false);
    assert.equal(await get('is_maximizable'), false);
    assert.equal(await get('title'), 'Pell 待办浮窗');
    assert.deepEqual(await get('inner_size'), { width: 300, height: 184 });
    assert.deepEqual(await get('outer_position'), { x: 100, y: 200 });

    await get('show');
    await waitFor(() => get('is_visible'), { what: 'mini to show' });
    const mini = await windowId('Pell 待办浮窗');
    const state = x11('xprop', '-id', mini, '_NET_WM_STATE');
    for (const atom of ['_NET_WM_STATE_SKIP_TASKBAR', '_NET_WM_STATE_SKIP_PAGER', '_NET_WM_STATE_ABOVE']) {
      assert.ok(state.includes(atom), `${atom} in ${state}`);
    }
    assert.match(x11('xwininfo', '-id', mini), /Depth: 32/, 'a transparent window has an RGBA visual');
    // Motif hints: functions move, resize and close only (no maximize, no minimize); no decorations.
    assert.match(x11('xprop', '-id', mini, '_MOTIF_WM_HINTS'), /= 0x3, 0x26, 0x0,/);

    // Sizes keep to the limits, as a window manager would.
    await pell.call('plugin:window|set_size', { label: 'mini', value: { width: 100, height: 50 } });
    const sized = (width, height) => async () => {
      const size = await get('inner_size');
      return size.width === width && size.height === height;
    };
    await waitFor(sized(200, 90), { what: 'the minimum size' });
    await pell.call('plugin:window|set_size', { label: 'mini', value: { width: 900, height: 300 } });
    await waitFor(sized(600, 300), { what: 'the maximum width' });

    // The window's own page hears its moves.
    await pell.switchTo('mini');
    await pell.recordIpc();
    await pell.call('plugin:window|set_position', { label: 'mini', value: { x: 640, y: 480 } });
    await waitFor(async () => (await pell.ipcLog()).some((e) => e.name === 'window:moved' && e.payload.x === 640 &&
      e.payload.y === 480), { what: 'window:moved in the mini page' });
    await pell.switchTo('main');

    // A parent becomes the owner (transient-for).
    await pell.call('plugin:webview|create_webview_window', {
      options: { label: 'setting', url: '/setting', title: 'Pell 待办设置', width: 400, height: 450, parent: 'main' },
    });
    const setting = await windowId('Pell 待办设置');
    const main = await windowId('Pell 待办');
    assert.match(x11('xprop', '-id', setting, 'WM_TRANSIENT_FOR'), new RegExp(`window id # 0x0*${Number(main).toString(16)}`));

    await pell.call('plugin:window|destroy', { label: 'setting' });
    await waitFor(async () => !(await pell.call('plugin:window|get_all_windows')).includes('setting'),
      { what: 'setting to be destroyed' });
    assert.deepEqual(await pell.call('plugin:window|get_all_windows'), ['main', 'mini']);
  } finally {
    await pell.stop();
  }
});

test("a page follows another window's moves, and its own moves stay its own", async () => {
  const pell = await startPell();
  try {
    await waitFor(() => pell.call('plugin:window|is_visible', { label: 'main' }), { what: 'main to show' });
    await pell.call('plugin:webview|create_webview_window', {
      options: { label: 'draft', url: '/draft', title: 'Pell 收集箱', width: 400, height: 600, x: 20, y: 30 },
    });
    const main = await windowId('Pell 待办');
    const draft = await windowId('Pell 收集箱');

    await pell.switchTo('main');
    await pell.recordIpc();
    await pell.switchTo('draft');
    await pell.recordIpc();
    // Through the page's own listen: with a target it follows main, without one its own window.
    await pell.script(`
      window.__e2eMoves = { main: [], own: [] };
      return Promise.all([
        window.__pell.listen('window:moved', (e) => window.__e2eMoves.main.push(e.payload), { target: 'main' })
          .then((unlisten) => { window.__e2eUnlistenMain = unlisten; }),
        window.__pell.listen('window:moved', (e) => window.__e2eMoves.own.push(e.payload)),
      ]);`);
    const moves = () => pell.script('return window.__e2eMoves');
    const has = (list, x, y) => list.some((p) => p.x === x && p.y === y);

    x11('xdotool', 'windowmove', main, '300', '250');
    await waitFor(async () => has((await moves()).main, 300, 250), { what: "main's move in the draft page" });
    x11('xdotool', 'windowmove', draft, '700', '120');
    await waitFor(async () => has((await moves()).own, 700, 120), { what: "draft's own move in its page" });
    let seen = await moves();
    assert.ok(!has(seen.own, 300, 250), "main's move is not the draft's own");
    assert.ok(!has(seen.main, 700, 120), "the draft's move is not main's");
    assert.ok(!(await pell.ipcLog()).some((e) => e.kind === 'event' && e.name === 'window:moved' && e.payload.x === 300),
      "main's move is not sent to the draft page as its own window's event");

    // Main's page heard its own move and nothing of the draft's.
    await pell.switchTo('main');
    const mainLog = (await pell.ipcLog()).filter((e) => e.name === 'window:moved');
    assert.ok(has(mainLog.map((e) => e.payload), 300, 250), 'main hears its own move');
    assert.ok(!has(mainLog.map((e) => e.payload), 700, 120), "main does not hear the draft's move");

    // After unlisten the draft page no longer follows main.
    await pell.switchTo('draft');
    await pell.script('window.__e2eUnlistenMain()');
    const before = (await moves()).main.length;
    x11('xdotool', 'windowmove', main, '320', '260');
    x11('xdotool', 'windowmove', draft, '710', '130');
    await waitFor(async () => has((await moves()).own, 710, 130), { what: "draft's second move" });
    seen = await moves();
    assert.equal(seen.main.length, before, 'no moves of main after unlisten');
  } finally {
    await pell.stop();
  }
});
