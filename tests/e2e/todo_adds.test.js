// Adding to-dos in a row with the list's + button, with real X input (xdotool):
// each + ends with the focus in exactly one empty last row, taken or made, and
// the keys typed straight after it land there; the rows Escape leaves empty go,
// and what was typed is stored, nothing empty beside it.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { waitFor } from './harness.js';
import { xdotool } from './page_desktop.js';
import { day, eventually, openMain, pressOn, sql, titles } from './todo_helpers.js';

const TODAY = day(0).number;

const storedTitles = (pell) =>
  sql(pell, 'SELECT title FROM todos WHERE date = $1 ORDER BY sort_order', [TODAY]).then((rows) => rows.map((r) => r.title));
// What the list shows: each row's title (an input's value in brackets), and where the focus is.
const listState = (pell) =>
  pell.script(`const rows = [...document.querySelectorAll('[data-testid="todo-row"]')].map((row) => {
      const input = row.querySelector('[data-testid="todo-title-input"]');
      return input ? '[' + input.value + ']' : row.querySelector('[data-testid="todo-title"]').textContent;
    });
    const focused = document.activeElement?.getAttribute('data-testid') === 'todo-title-input'
      ? document.activeElement.value : null;
    return { rows, focused };`);

describe('adding to-dos in a row', () => {
  let pell;
  before(async () => {
    pell = await openMain();
    await pell.call('plugin:window|set_focus', { label: 'main' });
  });
  after(async () => pell?.stop());

  const add = () => pell.driver.findElement(By.css('[data-testid="add-todo"]'));

  test('five times +, a title typed at once and Escape store five titles and no empty row', async () => {
    const typed = ['one', 'two', 'three', 'four', 'five'];
    for (const [i, title] of typed.entries()) {
      // The keys follow the click at once: none may be lost on the way to the row.
      await pressOn(pell, await add());
      await xdotool('type', '--delay', '30', title);
      await eventually(() => listState(pell), { rows: [...typed.slice(0, i), `[${title}]`], focused: title }, `"${title}" in the one new row`);
      await xdotool('key', 'Escape');
      // Escape on the last row opens an empty one with the focus, which the next + takes.
      await eventually(() => listState(pell), { rows: [...typed.slice(0, i + 1), '[]'], focused: '' }, `the empty row after "${title}"`);
    }
    await xdotool('key', 'Escape');
    await eventually(() => listState(pell), { rows: typed, focused: null }, 'the empty last row gone by Escape');
    await eventually(() => storedTitles(pell), typed, 'the stored rows');
  });

  test('Enter and Space on the focused + button each add one row that takes the keys', async () => {
    const before = await titles(pell);
    for (const [key, title] of [['Return', 'by-enter'], ['space', 'by-space']]) {
      await pell.script(`document.querySelector('[data-testid="add-todo"]').focus()`);
      await waitFor(() => pell.script(`return document.activeElement?.dataset.testid === 'add-todo'`), { what: 'the button focused' });
      await xdotool('key', key);
      await xdotool('type', '--delay', '30', title);
      await eventually(() => listState(pell), { rows: [...before, `[${title}]`], focused: title }, `the row ${key} opened`);
      await xdotool('key', 'Escape');
      await eventually(() => listState(pell), { rows: [...before, title, '[]'], focused: '' }, `the empty row after "${title}"`);
      await xdotool('key', 'Escape');
      await eventually(() => listState(pell), { rows: [...before, title], focused: null }, 'the empty row gone');
      before.push(title);
    }
    await eventually(() => storedTitles(pell), before, 'the stored rows');
  });

  test('+ pressed while an empty row has the focus takes that row; one typed into stays when the focus leaves', async () => {
    const before = await titles(pell);
    await pressOn(pell, await add());
    await eventually(() => listState(pell), { rows: [...before, '[]'], focused: '' }, 'the new empty row');
    // A second + takes the same row: still one empty row, with the focus.
    await pressOn(pell, await add());
    await xdotool('type', '--delay', '30', 'kept');
    await eventually(() => listState(pell), { rows: [...before, '[kept]'], focused: 'kept' }, 'one row holding the keys');
    // The focus goes elsewhere: the typed row stays, stored.
    await pressOn(pell, await pell.driver.findElement(By.css('[data-testid="today-count"]')));
    await eventually(() => listState(pell), { rows: [...before, 'kept'], focused: null }, 'the typed row kept');
    await eventually(() => storedTitles(pell), [...before, 'kept'], 'the stored rows');
  });
});
