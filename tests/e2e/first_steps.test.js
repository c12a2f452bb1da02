// What a new user meets on the first day: Escape during the first-run tour (a
// real key press) ends the tour and leaves the window; a to-do made to repeat
// daily starts on its own day, not on every day before it; the exported HTML
// file says that it is UTF-8, so that a browser shows its Chinese text.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { makeHome, waitFor } from './harness.js';
import { xdotool } from './page_desktop.js';
import { storedSetting } from './settings_helpers.js';
import { clickText, day, element, eventually, exportAll, openMain, rowButton, showDay, sql, titles, typeTodo } from './todo_helpers.js';

const visible = (pell) => pell.call('plugin:window|is_visible', { label: 'main' });
const tourShown = async (pell) => (await pell.driver.findElements(By.css('.driver-popover'))).length > 0;

describe('the first day', () => {
  let pell;
  let downloads;
  before(async () => {
    const home = makeHome();
    downloads = join(home.HOME, '下载');
    mkdirSync(downloads);
    writeFileSync(join(home.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/下载"\n');
    pell = await openMain({ home, tour: false });
  });
  after(async () => pell?.stop());

  test('Escape during the tour ends the tour and leaves the window shown', async () => {
    await element(pell, '.driver-popover', 'the tour');
    await pell.call('plugin:window|set_focus', { label: 'main' });
    await waitFor(() => pell.call('plugin:window|is_focused', { label: 'main' }), { what: 'the window focused' });
    await xdotool('key', 'Escape');
    await waitFor(async () => !(await tourShown(pell)), { what: 'the tour to end' });
    await eventually(() => storedSetting(pell, 'guideCompleted'), 'true', 'the tour recorded as done');
    assert.equal(await visible(pell), true, 'the window stays');
    // The next Escape is the window's own again.
    await xdotool('key', 'Escape');
    await waitFor(async () => !(await visible(pell)), { what: 'the window hidden by the next Escape' });
    await pell.call('plugin:window|show', { label: 'main' });
  });

  test('a new daily repeat starts on the to-do’s day: no occurrence on the days before', async () => {
    const today = day(0);
    await typeTodo(pell, '每日读书');
    await (await rowButton(pell, '每日读书', 'edit-button')).click();
    await element(pell, '[data-testid="todo-editor"]', 'the edit dialog');
    await pell.driver.findElement(By.css('[data-testid="plan-button"]')).click();
    await clickText(pell, '每日');
    // The popover shows the start it will save.
    const popover = await element(pell, '[data-testid="plan-popover"]', 'the repeat popover');
    const [y, m, d] = today.value.split('-').map(Number);
    await eventually(async () => (await popover.getText()).includes(`${y}年${m}月${d}日`), true, 'the start date shown');
    await pell.driver.findElement(By.css('[data-testid="plan-confirm"]')).click();
    await pell.driver.findElement(By.xpath('//*[@data-testid="todo-editor"]//button[normalize-space()="确定"]')).click();
    await waitFor(async () => (await pell.driver.findElements(By.css('[data-testid="todo-editor"]'))).length === 0, {
      what: 'the dialog to close',
    });
    await eventually(
      () => sql(pell, "SELECT repeat, repeat_start_date FROM todos WHERE title = '每日读书'"),
      [{ repeat: 'daily', repeat_start_date: today.number }],
      'the stored repeat',
    );
    await showDay(pell, day(-1));
    await eventually(() => titles(pell), [], 'nothing on the day before');
    await showDay(pell, day(1));
    await eventually(() => titles(pell), ['每日读书'], 'the occurrence on the next day');
    await showDay(pell, today);
  });

  test('the exported HTML says first that it is UTF-8', async () => {
    await typeTodo(pell, '要导出的');
    await exportAll(pell, 'export-html');
    const file = await waitFor(() => readdirSync(downloads).find((name) => name.endsWith('.html')), {
      what: `the exported file (${readdirSync(downloads)})`,
    });
    const text = readFileSync(join(downloads, file), 'utf8');
    assert.equal(file, '待办（全部）.html');
    assert.ok(text.includes('要导出的'), 'the to-do is in the file');
    assert.ok(text.startsWith('<meta charset="utf-8">\n<style>'), text.slice(0, 80));
  });
});
