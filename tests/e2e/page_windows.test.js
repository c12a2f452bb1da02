// The page's window helpers and settings on real windows of the program:
// settings crossing windows, one window per label, delayed closes that a new
// open cancels, and window or link commands given bad input.
import assert from 'node:assert/strict';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { sleep, startPell, waitFor } from './harness.js';
import { labels, xdotool } from './page_desktop.js';
import { page } from './ui_helpers.js';

const ours = ({ mode, mainWindow, countdown }) => ({ mode, mainWindow, countdown });
const exists = async (pell, label) => (await labels(pell)).includes(label);
const visible = (pell, label) => pell.call('plugin:window|is_visible', { label });

// Waits for the page of window `label` to expose its services, leaves WebDriver there.
async function enter(pell, label) {
  await pell.switchTo(label);
  await waitFor(() => pell.script('return !!window.__pellPage'), { what: `the page of ${label}` });
}

// How many "destroy-window:" events for `label` the current page has received.
const destroyEvents = async (pell, label) =>
  (await pell.ipcLog()).filter((e) => e.kind === 'event' && e.name === `destroy-window:${label}`).length;

describe('windows and settings', () => {
  let pell;
  // A stand-in for the desktop's opener: records the address it was given.
  const bin = mkdtempSync(join(tmpdir(), 'pell-opener-'));
  const opened = join(bin, 'opened.txt');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$#" "$@" >> '${opened}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);

  before(async () => {
    pell = await startPell({ env: { PATH: `${bin}:${process.env.PATH}` } });
    await pell.recordIpc();
  });
  after(async () => {
    await pell?.stop();
    rmSync(bin, { recursive: true, force: true });
  });

  test('a setting saved in one window reaches the setting-store of another', async () => {
    await page(pell, `async (p) => { await p.settingStore().loadSetting(); }`);
    await page(pell, `async (p) => p.openSettingWindow()`);
    await enter(pell, 'setting');
    await page(pell, `async (p) => p.settingStore().saveSetting({
      mode: 'dark', mainWindow: { menuIcon: 'simple' }, countdown: { enable: 'true', repeatWeekDays: ['1', '3'] } })`);

    await pell.switchTo('main');
    const mainSetting = () => page(pell, `async (p) => p.settingStore().setting`);
    let setting = await waitFor(async () => {
      const s = await mainSetting();
      return s.mode === 'dark' && s;
    }, { what: 'the saved setting in main' });
    // The main window's own start-up may write keys of its own beside ours.
    assert.deepEqual(ours(setting), {
      mode: 'dark',
      mainWindow: { menuIcon: 'simple' },
      countdown: { enable: 'true', repeatWeekDays: ['1', '3'] },
    });

    // A list is replaced whole; keys the second save does not reach stay.
    await enter(pell, 'setting');
    await page(pell, `async (p) => p.settingStore().saveSetting({ mode: 'light', countdown: { repeatWeekDays: [] } })`);
    // The saving page's own store follows through the same event.
    await waitFor(async () => (await page(pell, `async (p) => p.settingStore().setting`)).mode === 'light', {
      what: 'the second save in the saving page',
    });
    await pell.switchTo('main');
    setting = await waitFor(async () => {
      const s = await mainSetting();
      return s.mode === 'light' && s;
    }, { what: 'the second save in main' });
    assert.deepEqual(ours(setting), { mode: 'light', mainWindow: { menuIcon: 'simple' }, countdown: { enable: 'true' } });
    const rows = await pell.call('plugin:sql|select', {
      db: 'sqlite:pell.db', query: "SELECT key, value FROM settings WHERE key LIKE 'countdown.%' OR key IN ('mainWindow.menuIcon', 'mode') ORDER BY key",
      values: [],
    });
    assert.deepEqual(rows, [
      { key: 'countdown.enable', value: 'true' },
      { key: 'mainWindow.menuIcon', value: 'simple' },
      { key: 'mode', value: 'light' },
    ]);

    await page(pell, `async (p) => p.closeWindow('setting')`);
    await waitFor(async () => !(await exists(pell, 'setting')), { what: 'the settings window to go' });
  });

  test('openWindow twice opens one window; a second open shows the hidden one', async () => {
    // The host refuses a second window of one label, so count the callbacks:
    // the second call must not even try.
    await page(pell, `async (p) => {
      window.__opened = { created: 0, failed: 0 };
      const callbacks = { onCreated: () => window.__opened.created++, onError: () => window.__opened.failed++ };
      const options = { ...p.windowOptions.setting, center: true };
      await Promise.all([p.openWindow('setting', options, callbacks), p.openWindow('setting', options, callbacks)]);
    }`);
    await waitFor(() => exists(pell, 'setting'), { what: 'the settings window' });
    await sleep(500);
    assert.deepEqual(await pell.script('return window.__opened'), { created: 1, failed: 0 });
    assert.deepEqual((await labels(pell)).filter((l) => l === 'setting'), ['setting']);
    assert.equal((await pell.driver.getAllWindowHandles()).length, 2);
    assert.ok(await xdotool('search', '--name', '^Pell 待办设置$'), 'the window title from the option table');

    await enter(pell, 'setting');
    await pell.script(`window.__samePage = 'yes'`);
    assert.equal(await pell.script('return document.title'), 'Pell 待办');
    await pell.switchTo('main');
    await pell.call('plugin:window|hide', { label: 'setting' });
    await page(pell, `async (p) => p.openSettingWindow()`);
    await waitFor(() => visible(pell, 'setting'), { what: 'the hidden window shown again' });
    await pell.switchTo('setting');
    assert.equal(await pell.script('return window.__samePage'), 'yes', 'the window was made anew');
    await pell.switchTo('main');
    await page(pell, `async (p) => p.closeWindow('setting')`);
    await waitFor(async () => !(await exists(pell, 'setting')), { what: 'the settings window to go' });
  });

  test('a delayed close cancelled by a new open keeps the window', async () => {
    await page(pell, `async (p) => p.openOverviewWindow()`);
    await waitFor(() => exists(pell, 'overview'), { what: 'the overview window' });
    await enter(pell, 'overview');
    await pell.script(`window.__samePage = 'yes'`);
    await pell.switchTo('main');

    await page(pell, `async (p) => p.closeWindow('overview', 1500)`);
    assert.equal(await visible(pell, 'overview'), false, 'hidden at once');
    await sleep(300);
    await page(pell, `async (p) => p.openOverviewWindow()`);
    assert.equal(await visible(pell, 'overview'), true);
    await sleep(2000);
    assert.equal(await exists(pell, 'overview'), true, 'the cancelled close destroyed the window');
    await pell.switchTo('overview');
    assert.equal(await pell.script('return window.__samePage'), 'yes');
    await pell.switchTo('main');
    assert.equal(await destroyEvents(pell, 'overview'), 0);

    // Not cancelled, the close goes ahead after its delay and announces itself.
    await page(pell, `async (p) => p.closeWindow('overview', 500)`);
    assert.equal(await exists(pell, 'overview'), true);
    await waitFor(async () => !(await exists(pell, 'overview')), { what: 'the overview to be destroyed' });
    assert.equal(await destroyEvents(pell, 'overview'), 1);
  });

  test('the mini window switched off and on within the delay keeps itself and its mask', async () => {
    await page(pell, `async (p) => p.openMiniWindow({ alwaysOnBottom: false, alwaysOnTop: true })`);
    await waitFor(async () => (await exists(pell, 'mini')) && (await exists(pell, 'mask')), {
      what: 'mini and its mask',
    });
    await waitFor(() => visible(pell, 'mini'), { what: 'mini shown by its opener' });
    assert.equal(await visible(pell, 'mask'), false, 'the mask starts hidden');

    await page(pell, `async (p) => p.closeWindow('mini', 1500)`);
    assert.equal(await visible(pell, 'mini'), false);
    await page(pell, `async (p) => p.openMiniWindow({ alwaysOnBottom: false, alwaysOnTop: true })`);
    await sleep(2000);
    assert.ok(await exists(pell, 'mini'));
    assert.ok(await exists(pell, 'mask'));
    assert.equal(await visible(pell, 'mini'), true);

    // Closed from its own page, the mini window takes its mask along through
    // the opener's handler in main.
    await enter(pell, 'mini');
    await pell.script('window.__pellPage.closeWindow(); return null');
    await pell.switchTo('main');
    await waitFor(async () => !(await exists(pell, 'mini')) && !(await exists(pell, 'mask')), {
      what: 'mini and mask to go',
    });
    assert.equal(await destroyEvents(pell, 'mini'), 1);
    assert.equal(await destroyEvents(pell, 'mask'), 1);
  });

  test('window commands and helpers given an unknown label fail clearly or do nothing', async () => {
    for (const [identifier, args] of [
      ['plugin:window|show', { label: 'nowhere' }],
      ['plugin:window|hide', { label: 'overview' }],
      ['plugin:window|destroy', { label: 'nowhere' }],
      ['plugin:window|is_visible', { label: 'nowhere' }],
      ['plugin:window|set_position', { label: 'nowhere', value: { x: 1, y: 2 } }],
      ['plugin:window|outer_size', { label: 'nowhere' }],
    ]) {
      assert.deepEqual(await pell.invoke(identifier, args), {
        ok: false, status: 400, value: `window not found: ${args.label}`,
      }, identifier);
    }
    for (const [what, options, expected] of [
      ['a label of bad characters', { label: 'set ting', url: '/setting' }, /window labels must be/],
      ['an unknown parent', { label: 'setting', url: '/setting', parent: 'nowhere' }, 'parent window not found: nowhere'],
      ['an existing label', { label: 'main', url: '/' }, 'a webview with label `main` already exists'],
      ['options not an object', 'setting', /window options must be an object/],
    ]) {
      const answer = await pell.invoke('plugin:webview|create_webview_window', { options });
      assert.equal(answer.status, 400, what);
      if (expected instanceof RegExp) assert.match(answer.value, expected, what);
      else assert.equal(answer.value, expected, what);
    }

    // The page's helpers ignore a label without a window.
    await page(pell, `async (p) => {
      await p.showWindow('nowhere'); await p.toggleWindow('nowhere'); await p.closeWindow('nowhere');
      await p.closeWindow('nowhere', 100); await p.showMask(0, 0, 10, 10); await p.hideMask();
    }`);
    // A failed creation reaches onError, and a later open of the label works.
    const error = await page(pell, `async (p) => new Promise((resolve) =>
      p.openWindow('setting', { ...p.windowOptions.setting, parent: 'nowhere' }, { onError: (e) => resolve(String(e)) }))`);
    assert.match(error, /parent window not found: nowhere/);
    assert.equal(await exists(pell, 'setting'), false);
    await page(pell, `async (p) => p.openSettingWindow()`);
    await waitFor(() => exists(pell, 'setting'), { what: 'the settings window after the failure' });
    await page(pell, `async (p) => p.closeWindow('setting')`);
    await waitFor(async () => !(await exists(pell, 'setting')), { what: 'the settings window to go' });
    assert.deepEqual(await labels(pell), ['main']);
  });

  test('only http and https links are opened, each as one argument', async () => {
    for (const path of [
      'file:///etc/passwd',
      'javascript:alert(1)',
      'JAVASCRIPT:alert(1)',
      ' https://example.com',
      'mailto:someone@example.com',
      'ftp://example.com/file',
      '',
    ]) {
      assert.deepEqual(await pell.invoke('plugin:shell|open', { path }), {
        ok: false, status: 400, value: 'only http and https addresses can be opened',
      }, path);
    }
    assert.deepEqual(await pell.invoke('plugin:shell|open', { path: 'https://example.com/a b' }), {
      ok: false, status: 400, value: 'the address holds a space or control character',
    });
    assert.match((await pell.invoke('plugin:shell|open', {})).value, /path/);

    const address = 'https://example.com/?q=1;touch${IFS}/tmp/x&r=$(id)';
    await pell.call('plugin:shell|open', { path: address });
    await pell.call('plugin:shell|open', { path: 'HTTP://example.com/' });
    const lines = await waitFor(() => {
      try {
        const text = readFileSync(opened, 'utf8').split('\n').filter(Boolean);
        return text.length >= 4 && text;
      } catch {
        return null;
      }
    }, { what: 'the opener to run' });
    assert.deepEqual(lines, ['1', address, '1', 'HTTP://example.com/']);
  });
});
