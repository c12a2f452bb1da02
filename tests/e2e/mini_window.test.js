// The mini and mask windows in the real program: the mini list mirrors the main
// list, a click ticks a to-do off and a double click none, and the window docks
// at the right edge behind the mask strip and comes back when the pointer
// enters the mask.
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { makeHome, sleep, waitFor } from './harness.js';
import { xdotool } from './page_desktop.js';
import { decodePng, ink } from './png.js';
import { eventually, openMain, shownRows, sql, typeTodo } from './todo_helpers.js';

const miniRows = (pell) =>
  pell.script(`return [...document.querySelectorAll('[data-testid="mini-row"]')].map((row) => ({
    title: row.querySelector('[data-testid="mini-title"]').textContent.trim(),
    completed: row.querySelector('[data-testid="mini-title"]').classList.contains('line-through') }))`);
const dock = (pell) => pell.script(`return document.querySelector('[data-testid="mini-panel"]')?.dataset.dock ?? null`);
const visible = (pell, label) => pell.call('plugin:window|is_visible', { label });
const geometry = async (pell, label) => ({
  ...(await pell.call('plugin:window|outer_position', { label })),
  ...(await pell.call('plugin:window|outer_size', { label })),
});

async function miniRow(pell, title) {
  return waitFor(
    () =>
      pell.script(
        `return [...document.querySelectorAll('[data-testid="mini-row"]')].find((row) =>
          row.querySelector('[data-testid="mini-title"]').textContent.trim() === arguments[0]) ?? null`,
        title,
      ),
    { what: `the mini row of ${title}` },
  );
}

describe('the mini window', () => {
  const home = makeHome();
  let pell;
  before(async () => {
    pell = await openMain({ home, tour: true });
    for (const title of ['喝水', '整理桌面']) await typeTodo(pell, title);
  });
  after(async () => {
    await pell?.stop();
    rmSync(home.HOME, { recursive: true, force: true });
  });

  test('opens with its mask from the title bar and mirrors the main list', async () => {
    await pell.driver.findElement(By.css('button[title="开启浮窗"]')).click();
    await waitFor(async () => (await visible(pell, 'mini')) && !(await visible(pell, 'mask')), {
      what: 'the mini window shown, its mask hidden',
    });
    await pell.switchTo('mini');
    const expected = ['喝水', '整理桌面'].map((title) => ({ title, completed: false }));
    await eventually(() => miniRows(pell), expected, 'the mirrored list');
  });

  test('a click ticks a to-do off in the database, the main list and back in the mini list', async () => {
    await (await miniRow(pell, '喝水')).click();
    await eventually(() => sql(pell, "SELECT completed FROM todos WHERE title = '喝水'"), [{ completed: 1 }], 'stored');
    const after = [
      { title: '整理桌面', completed: false },
      { title: '喝水', completed: true },
    ];
    await eventually(() => miniRows(pell), after, 'completed to the bottom in the mini list');
    await pell.switchTo('main');
    await eventually(() => shownRows(pell), after, 'the main list follows');
  });

  test('a double click ticks no row and shows the main window', async () => {
    await pell.call('plugin:window|hide', { label: 'main' });
    await pell.switchTo('mini');
    await pell.driver.actions().doubleClick(await miniRow(pell, '整理桌面')).perform();
    await waitFor(() => visible(pell, 'main'), { what: 'the main window shown' });
    // Longer than the double-click time in which a single click would act.
    await sleep(1000);
    assert.deepEqual(await sql(pell, 'SELECT title, completed FROM todos ORDER BY title'), [
      { title: '喝水', completed: 1 },
      { title: '整理桌面', completed: 0 },
    ]);
  });

  test('a screenshot of the mini window shows its Chinese text', async () => {
    const png = Buffer.from(await pell.driver.takeScreenshot(), 'base64');
    writeFileSync(join(process.env.PELL_E2E_SHOTS ?? home.HOME, 'mini-window.png'), png);
    const image = decodePng(png);
    const row = await miniRow(pell, '整理桌面');
    const drawn = ink(image, await row.findElement(By.css('[data-testid="mini-title"]')).getRect());
    assert.ok(drawn.differing > 100, `the Chinese title is not drawn: ${JSON.stringify(drawn)}`);
  });

  test('docks at the right edge behind the mask strip and comes back through the mask', async () => {
    const screen = await pell.call('plugin:window|primary_monitor');
    const size = await pell.call('plugin:window|outer_size', { label: 'mini' });
    const y = 400;
    await pell.call('plugin:window|set_position', {
      label: 'mini',
      value: { type: 'Physical', x: screen.size.width - size.width, y },
    });
    // The pointer over the window, then away from it.
    await xdotool('mousemove', String(screen.size.width - size.width / 2), String(y + size.height / 2));
    await sleep(300);
    await xdotool('mousemove', '200', '200');
    await eventually(() => dock(pell), 'right', 'docked at the right');
    await waitFor(() => visible(pell, 'mask'), { what: 'the mask shown' });
    assert.deepEqual(await geometry(pell, 'mask'), { x: screen.size.width - 16, y, width: 16, height: size.height });

    await xdotool('mousemove', String(screen.size.width - 8), String(y + size.height / 2));
    await waitFor(async () => !(await visible(pell, 'mask')), { what: 'the mask hidden once entered' });
    // The panel's remaining strip now lies under the pointer; moving on it undocks.
    await xdotool('mousemove', String(screen.size.width - 9), String(y + size.height / 2 + 1));
    await eventually(() => dock(pell), null, 'back from the edge');
    assert.equal(await visible(pell, 'mask'), false);
  });
});
