// The web interface's page in the real program: the first page, the blocked keys,
// the window helpers on real windows, settings across windows.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startPell, sleep, waitFor } from './harness.js';
import { page } from './ui_helpers.js';

describe('web interface', () => {
  let pell;
  before(async () => {
    pell = await startPell();
  });
  after(async () => {
    await pell?.stop();
  });

  test('the main page mounts and reaches the host through the platform module', async () => {
    await waitFor(() => pell.script(`return document.querySelector('#app')?.childElementCount > 0`), {
      what: 'the main window page',
    });
    assert.equal(await pell.call('plugin:app|version'), '0.2.0');
    assert.deepEqual(await pell.script('return Object.keys(window.__pell).sort()'), ['emit', 'invoke', 'listen']);
  });

  test('browser keys are blocked, Ctrl+s reaches the page', async () => {
    const results = await pell.script(`
      const keys = [['F5', false, false], ['r', true, false], ['R', true, true], ['j', true, false], ['s', true, false], ['S', true, true]];
      return keys.map(([key, ctrlKey, shiftKey]) => {
        const event = new KeyboardEvent('keydown', { key, ctrlKey, shiftKey, bubbles: true, cancelable: true });
        document.body.dispatchEvent(event);
        return [key, ctrlKey, event.defaultPrevented];
      });`);
    assert.deepEqual(results, [
      ['F5', false, true],
      ['r', true, true],
      ['R', true, true],
      ['j', true, true],
      ['s', true, false],
      ['S', true, true],
    ]);
    const menu = await pell.script(`
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
      return event.defaultPrevented;`);
    assert.equal(menu, true);
  });

  test('openWindow twice opens one window', async () => {
    await page(pell, `async (p) => { await Promise.all([p.openAiWindow(), p.openAiWindow()]); }`);
    await waitFor(async () => (await pell.call('plugin:window|get_all_windows')).includes('ai'), { what: 'ai' });
    await page(pell, `async (p) => p.openAiWindow()`);
    await sleep(300);
    const labels = await pell.call('plugin:window|get_all_windows');
    assert.equal(labels.filter((l) => l === 'ai').length, 1);
    await page(pell, `async (p) => p.closeWindow('ai')`);
    await waitFor(async () => !(await pell.call('plugin:window|get_all_windows')).includes('ai'), { what: 'ai gone' });
  });

  test('a delayed close cancelled by a new open keeps the window', async () => {
    await page(pell, `async (p) => p.openWindow('overview', { ...p.windowOptions.overview, center: true })`);
    await waitFor(async () => (await pell.call('plugin:window|get_all_windows')).includes('overview'), {
      what: 'overview',
    });
    await page(pell, `async (p) => p.closeWindow('overview', 1000)`);
    assert.equal(await pell.call('plugin:window|is_visible', { label: 'overview' }), false);
    await page(pell, `async (p) => p.openOverviewWindow()`);
    await sleep(1500);
    assert.ok((await pell.call('plugin:window|get_all_windows')).includes('overview'));
    assert.equal(await pell.call('plugin:window|is_visible', { label: 'overview' }), true);
    await page(pell, `async (p) => p.closeWindow('overview', 300)`);
    await waitFor(async () => !(await pell.call('plugin:window|get_all_windows')).includes('overview'), {
      what: 'overview destroyed after the delay',
    });
  });

  test('a setting saved in one window reaches the setting-store of another', async () => {
    await pell.createWindow('setting', { url: '/setting' });
    await page(pell, `async (p) => { await p.settingStore().loadSetting(); }`);
    await pell.switchTo('setting');
    await page(pell, `async (p) => p.settingStore().saveSetting({ mode: 'dark', countdown: { repeatWeekDays: ['1', '3'] } })`);
    await pell.switchTo('main');
    const setting = await waitFor(
      () => page(pell, `async (p) => { const s = p.settingStore().setting; return s.mode === 'dark' ? s : null; }`),
      { what: 'the setting in main' },
    );
    assert.deepEqual(setting.countdown, { repeatWeekDays: ['1', '3'] });
    await page(pell, `async (p) => p.closeWindow('setting')`);
  });

  test('the window helpers read real geometry', async () => {
    const answer = await page(
      pell,
      `async (p) => ({ center: await p.getCenterPosition(400, 450), side: await p.getSidePosition(400, 600), edge: await p.getEdgePosition() })`,
    );
    assert.equal(typeof answer.center.x, 'number');
    assert.equal(typeof answer.side.height, 'number');
    assert.ok(answer.edge === null || ['left', 'right', 'top', 'bottom'].includes(answer.edge));
  });
});
