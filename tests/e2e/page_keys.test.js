// Keys pressed for real with xdotool: global shortcuts registered by the page
// (with the window shown and hidden), accelerators that cannot be had, and the
// browser keys that no window offers.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { rmSync } from 'node:fs';
import { makeHome, sleep, startPell, waitFor } from './harness.js';
import { holdKeyGrab, xdotool, xset } from './page_desktop.js';
import { page } from './ui_helpers.js';

// Registers `accelerator` through the page's service; each press appends the
// accelerator to window.__presses.
const register = (pell, accelerator, tag = accelerator) =>
  page(pell, `async (p, accelerator, tag) => {
    window.__presses = window.__presses || [];
    await p.registerShortcut(accelerator, () => window.__presses.push(tag));
  }`, accelerator, tag);

const presses = (pell) => pell.script('return window.__presses || []');

async function pressAndSee(pell, keys, tag) {
  const before = (await presses(pell)).filter((t) => t === tag).length;
  await xdotool('key', '--clearmodifiers', keys);
  await waitFor(async () => (await presses(pell)).filter((t) => t === tag).length === before + 1, {
    what: `the press of ${keys} in the page`,
  });
}

const visible = (pell) => pell.call('plugin:window|is_visible', { label: 'main' });

describe('keys', () => {
  let pell;
  const home = makeHome();
  before(async () => {
    // The main window registers the shortcuts of the settings at its start,
    // after removing all others: seed two, start again, and wait for them, so
    // that the start-up no longer wipes what the tests register.
    const first = await startPell({ home });
    await page(first, `async (p) => p.settingStore().saveSetting({
      shortcuts: { mainWindow: 'Ctrl+Alt+M', addTodo: 'Ctrl+Shift+A' } })`);
    await first.stop();
    pell = await startPell({ home });
    await pell.recordIpc();
    await waitFor(() => pell.call('plugin:global-shortcut|is_registered', { shortcut: 'Ctrl+Shift+A' }), {
      what: 'the shortcuts of the settings',
    });
    await waitFor(() => visible(pell), { what: 'main to be shown' });
  });
  after(async () => {
    await pell?.stop();
    rmSync(home.HOME, { recursive: true, force: true });
  });

  test('the shortcuts of the settings act on the main window, shown or hidden', async () => {
    assert.equal(await pell.call('plugin:global-shortcut|is_registered', { shortcut: 'Ctrl+Alt+M' }), true);
    await pell.call('plugin:window|hide', { label: 'main' });
    await xdotool('key', '--clearmodifiers', 'ctrl+alt+m');
    await waitFor(() => visible(pell), { what: 'main shown by its shortcut' });

    await pell.call('plugin:window|hide', { label: 'main' });
    await xdotool('key', '--clearmodifiers', 'ctrl+shift+a');
    await waitFor(() => visible(pell), { what: 'main shown by the add-to-do shortcut' });
    await waitFor(async () => (await pell.ipcLog()).some((e) => e.kind === 'event' && e.name === 'add-todo'), {
      what: 'add-todo in main',
    });
  });

  test('the main-window shortcut hides the shown, focused main window, wherever the pointer is', async () => {
    // While the shortcut's key is down, its key grab holds the keyboard; the
    // window counts as focused all the same. A key held down stays one press
    // only without autorepeat.
    const focused = () => pell.call('plugin:window|is_focused', { label: 'main' });
    const shownAndFocused = async () => (await visible(pell)) && (await focused());
    const { x, y } = await pell.call('plugin:window|outer_position', { label: 'main' });
    const { width, height } = await pell.call('plugin:window|outer_size', { label: 'main' });
    const places = [
      ['off the window', x > 960 ? 5 : 1915, 1075],
      ['on the window', x + Math.floor(width / 2), y + Math.floor(height / 2)],
    ];
    await xset('r', 'off');
    try {
      for (const [where, px, py] of places) {
        await xdotool('mousemove', '--sync', String(px), String(py));
        await pell.call('plugin:window|hide', { label: 'main' });
        for (const held of [true, true, false]) {
          const what = `pointer ${where}, key ${held ? 'held down' : 'pressed'}`;
          await xdotool('key', '--clearmodifiers', 'ctrl+alt+m');
          await waitFor(shownAndFocused, { what: `main shown and focused, ${what}` });
          if (held) {
            await xdotool('keydown', 'ctrl+alt+m');
            try {
              await waitFor(async () => !(await visible(pell)), { what: `main hidden by its shortcut, ${what}` });
            } finally {
              await xdotool('keyup', 'ctrl+alt+m');
            }
          } else {
            await xdotool('key', '--clearmodifiers', 'ctrl+alt+m');
            await waitFor(async () => !(await visible(pell)), { what: `main hidden by its shortcut, ${what}` });
          }
        }
      }
    } finally {
      await xset('r', 'on');
    }
    await pell.call('plugin:window|show', { label: 'main' });
  });

  test('global shortcuts reach their handlers, also while the window is hidden', async () => {
    // The page's accelerator texts and the keys that press them.
    const cases = [
      ['Ctrl+Alt+K', 'ctrl+alt+k'],
      ['Ctrl+Shift+K', 'ctrl+shift+k'],
      ['Ctrl+Shift+Space', 'ctrl+shift+space'],
      ['Alt+Up', 'alt+Up'],
      ['Ctrl+Shift+F9', 'ctrl+shift+F9'], // Ctrl+Alt+F<n> switches the X server's terminal
      ['Cmd+Shift+7', 'super+shift+7'],
    ];
    for (const [accelerator] of cases) await register(pell, accelerator);
    for (const [accelerator, keys] of cases) await pressAndSee(pell, keys, accelerator);

    await pell.call('plugin:window|hide', { label: 'main' });
    assert.equal(await visible(pell), false);
    for (const [accelerator, keys] of cases) await pressAndSee(pell, keys, accelerator);
    assert.equal(await visible(pell), false, 'a shortcut showed the window by itself');
    await pell.call('plugin:window|show', { label: 'main' });
  });

  test('the last registration wins and an unregistered shortcut stays silent', async () => {
    await register(pell, 'Ctrl+Alt+J', 'first');
    await register(pell, 'Ctrl+Alt+J', 'second');
    await pressAndSee(pell, 'ctrl+alt+j', 'second');
    assert.ok(!(await presses(pell)).includes('first'));

    await page(pell, `async (p) => p.unregisterShortcut('Ctrl+Alt+J')`);
    assert.equal(await pell.call('plugin:global-shortcut|is_registered', { shortcut: 'Ctrl+Alt+J' }), false);
    const count = (await presses(pell)).length;
    await xdotool('key', '--clearmodifiers', 'ctrl+alt+j');
    await sleep(400);
    assert.equal((await presses(pell)).length, count);

    await page(pell, `async (p) => p.unregisterAllShortcuts()`);
    assert.equal(await pell.call('plugin:global-shortcut|is_registered', { shortcut: 'Ctrl+Alt+K' }), false);
    await xdotool('key', '--clearmodifiers', 'ctrl+alt+k');
    await sleep(400);
    assert.equal((await presses(pell)).length, count);
  });

  test('an accelerator that cannot be grabbed fails with a clear text and the rest keeps working', async () => {
    await register(pell, 'Ctrl+Alt+K');
    const grab = await holdKeyGrab('<Ctrl><Alt>G');
    try {
      const channel = '__CHANNEL__:9001';
      const cases = [
        ['held by another client', ['Ctrl+Alt+G'],
          'failed to register shortcut Ctrl+Alt+G: the key is invalid or already taken by another program'],
        ['unknown key', ['Ctrl+Nope'], 'unknown key `Nope` in shortcut Ctrl+Nope'],
        ['unknown modifier', ['Hyper+K'], 'unknown modifier `Hyper` in shortcut Hyper+K'],
        ['modifiers only', ['Ctrl+'], /shortcut Ctrl\+/],
        ['empty', [''], 'empty shortcut'],
      ];
      for (const [what, shortcuts, expected] of cases) {
        const answer = await pell.invoke('plugin:global-shortcut|register', { shortcuts, handler: channel });
        assert.equal(answer.status, 400, what);
        if (expected instanceof RegExp) assert.match(answer.value, expected, what);
        else assert.equal(answer.value, expected, what);
        if (shortcuts[0]) {
          assert.equal(await pell.call('plugin:global-shortcut|is_registered', { shortcut: shortcuts[0] }), false, what);
        }
      }
      for (const [what, args, expected] of [
        ['no handler', { shortcuts: ['Ctrl+Alt+H'] }, /handler/],
        ['handler not a channel', { shortcuts: ['Ctrl+Alt+H'], handler: 'listen here' }, /handler/],
        ['shortcuts not a list', { shortcuts: 'Ctrl+Alt+H', handler: channel }, /shortcuts/],
      ]) {
        const answer = await pell.invoke('plugin:global-shortcut|register', args);
        assert.equal(answer.status, 400, what);
        assert.match(answer.value, expected, what);
      }

      // The page's own registration ignores the failure, as a setting may name
      // a key that someone else holds.
      await register(pell, 'Ctrl+Alt+G');
      assert.equal(await pell.call('plugin:global-shortcut|is_registered', { shortcut: 'Ctrl+Alt+G' }), false);
      await pressAndSee(pell, 'ctrl+alt+k', 'Ctrl+Alt+K');
    } finally {
      await grab.stop();
    }
    // Once the other client lets go, the key can be had.
    await register(pell, 'Ctrl+Alt+G');
    await pressAndSee(pell, 'ctrl+alt+g', 'Ctrl+Alt+G');
  });

  test('Ctrl+Shift+R and F5 do nothing, Ctrl+s reaches the page', async () => {
    await pell.call('plugin:window|show', { label: 'main' });
    await pell.script(`
      window.__reloadMark = 'still here';
      window.__keys = [];
      window.addEventListener('keydown', (e) => {
        if (['Control', 'Shift', 'Alt'].includes(e.key)) return;
        window.__keys.push([(e.ctrlKey ? 'Ctrl+' : '') + e.key, e.defaultPrevented]);
      });`);
    await waitFor(() => visible(pell), { what: 'main to be shown' });
    const id = await waitFor(async () => (await xdotool('search', '--onlyvisible', '--name', '^Pell 待办$')).split('\n')[0],
      { what: 'the main window on the X server' });
    await xdotool('windowfocus', '--sync', id);
    const cases = [
      ['ctrl+shift+r', ['Ctrl+R', true]],
      ['F5', ['F5', true]],
      ['ctrl+r', ['Ctrl+r', true]],
      ['ctrl+shift+F5', ['Ctrl+F5', true]],
      ['ctrl+j', ['Ctrl+j', true]],
      ['ctrl+shift+s', ['Ctrl+S', true]],
      ['ctrl+s', ['Ctrl+s', false]],
    ];
    for (const [keys] of cases) await xdotool('key', '--clearmodifiers', keys);
    const seen = await waitFor(async () => {
      const keys = await pell.script('return window.__keys');
      return keys.length >= cases.length && keys;
    }, { what: 'the key presses in the page' });
    assert.deepEqual(seen, cases.map(([, expected]) => expected));
    await sleep(500);
    assert.equal(await pell.script('return window.__reloadMark'), 'still here', 'the page was reloaded');
    assert.equal(await pell.script('return location.href'), 'pell://localhost/index.html');
  });
});
