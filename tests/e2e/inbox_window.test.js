// The inbox window in the real program: it opens beside the main window and
// follows it when it moves, and an item travels from the inbox onto the main
// list and back by dragging.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, sleep, waitFor } from './harness.js';
import { xdotool } from './page_desktop.js';
import { eventually, openMain, rowOf, sql, titles } from './todo_helpers.js';

const rect = async (pell, label) => ({
  ...(await pell.call('plugin:window|outer_position', { label })),
  ...(await pell.call('plugin:window|outer_size', { label })),
});
const draftTitles = (pell) =>
  pell.script(`return [...document.querySelectorAll('[data-testid="draft-row"]')].map((row) =>
    row.querySelector('[data-testid="todo-title"]')?.textContent ?? null)`);

// A real pointer drag between two windows: from the middle of element `from` in
// window `fromLabel` to the middle of element `to` in window `toLabel`.
async function dragAcross(pell, fromLabel, from, toLabel, to) {
  const a = await rect(pell, fromLabel);
  const b = await rect(pell, toLabel);
  const start = { x: a.x + from.x + from.width / 2, y: a.y + from.y + from.height / 2 };
  const end = { x: b.x + to.x + to.width / 2, y: b.y + to.y + to.height / 2 };
  const point = (f) => [String(Math.round(start.x + (end.x - start.x) * f)), String(Math.round(start.y + (end.y - start.y) * f))];
  await xdotool('mousemove', ...point(0));
  await xdotool('mousedown', '1');
  for (let step = 1; step <= 16; step++) {
    await xdotool('mousemove', ...point(step / 16));
    await sleep(60);
  }
  // The target list accepts the drop once the other page's news of the drag has
  // reached it; a hand resting on the target moves a little meanwhile.
  for (let i = 0; i < 6; i++) {
    await sleep(150);
    await xdotool('mousemove', String(Math.round(end.x) + (i % 2 ? 2 : -2)), String(Math.round(end.y)));
  }
  await sleep(300);
  await xdotool('mouseup', '1');
}

const elementRect = (pell, selector) =>
  waitFor(
    () =>
      pell.script(
        `const node = document.querySelector(arguments[0]);
         if (!node) return null;
         const r = node.getBoundingClientRect();
         return { x: r.x, y: r.y, width: r.width, height: r.height };`,
        selector,
      ),
    { what: selector },
  );

describe('the inbox window', () => {
  const home = makeHome();
  let pell;
  before(async () => {
    pell = await openMain({ home, tour: true });
    await pell.call('plugin:window|set_position', { label: 'main', value: { type: 'Physical', x: 700, y: 120 } });
    await waitFor(async () => (await rect(pell, 'main')).x === 700, { what: 'the main window placed' });
  });
  after(async () => {
    await pell?.stop();
    rmSync(home.HOME, { recursive: true, force: true });
  });

  const besideMain = async () => {
    const [main, draft] = await Promise.all([rect(pell, 'main'), rect(pell, 'draft')]);
    return draft.x + draft.width === main.x && draft.y + draft.height === main.y + main.height && draft.height === main.height;
  };

  test('opens beside the main window and follows it when it moves', async () => {
    await pell.driver.findElement(By.css('button[title="收集箱"]')).click();
    await waitFor(() => pell.call('plugin:window|is_visible', { label: 'draft' }), { what: 'the inbox shown' });
    await waitFor(besideMain, { what: 'the inbox beside the main window' });

    await pell.call('plugin:window|set_position', { label: 'main', value: { type: 'Physical', x: 900, y: 200 } });
    await waitFor(async () => (await rect(pell, 'draft')).x === 900 - 400, { what: 'the inbox moved along' });
    assert.ok(await besideMain(), JSON.stringify([await rect(pell, 'main'), await rect(pell, 'draft')]));
  });

  test('an item dragged from the inbox onto the main list becomes a to-do of the day, and back', async () => {
    await pell.switchTo('draft');
    await pell.driver.findElement(By.css('[data-testid="add-draft"]')).click();
    const focusedTitle = () =>
      waitFor(async () => {
        const active = await pell.driver.switchTo().activeElement();
        return (await active.getAttribute('data-testid')) === 'todo-title-input' && active;
      }, { what: 'a focused inbox title' });
    const input = await focusedTitle();
    await input.sendKeys('收集的想法');
    await sleep(300);
    // Ending the last item's edit opens an empty one after it; Escape there removes it.
    await input.sendKeys(Key.ESCAPE);
    await waitFor(async () => (await draftTitles(pell)).length === 2, { what: 'the empty item after it' });
    (await focusedTitle()).sendKeys(Key.ESCAPE);
    await eventually(() => draftTitles(pell), ['收集的想法'], 'the inbox item');
    await eventually(() => sql(pell, 'SELECT title FROM draft_todos'), [{ title: '收集的想法' }], 'stored in the inbox');

    const grip = await elementRect(pell, '[data-testid="draft-checkbox"]');
    await pell.switchTo('main');
    const list = await elementRect(pell, '#todo-list');
    await dragAcross(pell, 'draft', grip, 'main', list);
    await eventually(() => titles(pell), ['收集的想法'], 'the item on the main list');
    await eventually(() => sql(pell, 'SELECT title FROM todos'), [{ title: '收集的想法' }], 'a dated to-do');
    await eventually(() => sql(pell, 'SELECT title FROM draft_todos'), [], 'gone from the inbox table');
    await pell.switchTo('draft');
    await eventually(() => draftTitles(pell), [], 'gone from the inbox list');

    await pell.switchTo('main');
    await rowOf(pell, '收集的想法');
    const row = await elementRect(pell, '[data-testid="todo-row"] [data-testid="todo-checkbox"]');
    await pell.switchTo('draft');
    const inbox = await elementRect(pell, '[data-testid="draft-list"]');
    await dragAcross(pell, 'main', row, 'draft', inbox);
    await eventually(() => draftTitles(pell), ['收集的想法'], 'back in the inbox');
    await eventually(() => sql(pell, 'SELECT title FROM draft_todos'), [{ title: '收集的想法' }], 'in the inbox table');
    await eventually(() => sql(pell, 'SELECT title FROM todos'), [], 'no dated row left');
    await pell.switchTo('main');
    await eventually(() => titles(pell), [], 'gone from the main list');
  });
});
