// Moves between the inbox and the dated lists while several pages hold the
// lists: the main window and the overview each hold a to-do store, the inbox
// window the inbox store. Whoever hears a removal, the rows end as after one.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { sleep, waitFor } from './harness.js';
import { day, eventually, execute, openMain, sql, titles } from './todo_helpers.js';
import { page } from './ui_helpers.js';

const TODAY = day(0).number;

// Waits for the page of window `label` to expose its services, leaves WebDriver there.
async function enter(pell, label) {
  await pell.switchTo(label);
  await waitFor(() => pell.script('return !!window.__pellPage'), { what: `the page of ${label}` });
}

// Keeps what the page writes to its console as errors or warnings, and what
// escapes it, in window.__e2eProblems.
const recordProblems = (pell) =>
  pell.script(`
    if (window.__e2eProblems) return;
    const problems = (window.__e2eProblems = []);
    for (const level of ['error', 'warn']) {
      const original = console[level].bind(console);
      console[level] = (...args) => { problems.push(level + ': ' + args.map(String).join(' ')); original(...args); };
    }
    window.addEventListener('error', (e) => problems.push('error: ' + e.message));
    window.addEventListener('unhandledrejection', (e) => problems.push('rejection: ' + String(e.reason)));`);
const problems = (pell) => pell.script('return window.__e2eProblems || []');

const rowsOf = async (pell, table) =>
  (await sql(pell, `SELECT id, parent_id FROM ${table} ORDER BY id`)).map((row) => `${row.id}<${row.parent_id ?? ''}`);
const storeIds = (pell, store) => page(pell, `async (p) => p.${store}().todos.map((t) => t.id).sort()`);

describe('moves heard by several pages', () => {
  let pell;
  const pages = ['main', 'overview', 'draft'];

  before(async () => {
    pell = await openMain();
    const insert = `INSERT INTO todos (id, title, completed, date, sort_order, parent_id) VALUES ($1, $2, 0, $3, $4, $5)`;
    for (const [id, sortOrder, parent] of [['p', 1, null], ['c1', 1, 'p'], ['c2', 2, 'p'], ['q', 2, null]]) {
      await execute(pell, insert, [id, id, TODAY, sortOrder, parent]);
    }
    await pell.call('plugin:event|emit', { event: 'todos-postponed', payload: null });
    await eventually(() => titles(pell), ['p', 'q'], 'the main list');
    await page(pell, `async (p) => { await p.openOverviewWindow(); await p.openDraftWindow(); }`);
    await enter(pell, 'overview');
    await page(pell, `async (p, date) => p.todoStore().loadTodos(date)`, TODAY);
    await enter(pell, 'draft');
    await page(pell, `async (p) => p.draftTodoStore().loadTodos()`);
    for (const label of pages) {
      await enter(pell, label);
      await recordProblems(pell);
    }
  });
  after(() => pell?.stop());

  test('a to-do moved into the inbox and back leaves the rows of one move each way', async () => {
    await enter(pell, 'draft');
    await page(pell, `async (p) => {
      const todo = await p.todoService.getTodoById('p');
      const children = await p.todoService.getTodosByParentId('p');
      await p.moveTodoToInbox({ ...todo, children });
    }`);
    await eventually(() => rowsOf(pell, 'todos'), ['q<'], 'the dated rows after the move into the inbox');
    assert.deepEqual(await rowsOf(pell, 'draft_todos'), ['c1<p', 'c2<p', 'p<']);
    await enter(pell, 'overview');
    await eventually(() => storeIds(pell, 'todoStore'), ['q'], 'the overview store');
    await enter(pell, 'main');
    await eventually(() => titles(pell), ['q'], 'the main list');
    await eventually(() => storeIds(pell, 'todoStore'), ['q'], 'the main store');

    // Straight back under the same ids: nothing deletes them a second time.
    await page(pell, `async (p, date) => {
      const drafts = await p.dbService.db.select('SELECT * FROM draft_todos ORDER BY sort_order');
      const item = drafts.find((d) => d.id === 'p');
      const children = drafts.filter((d) => d.parent_id === 'p').map((d) => ({ ...d, completed: d.completed === 1 }));
      await p.moveDraftToDate({ ...item, completed: false, children }, date, 3);
    }`, TODAY);
    await eventually(() => titles(pell), ['q', 'p'], 'the main list after the move back');
    await enter(pell, 'draft');
    await eventually(() => storeIds(pell, 'draftTodoStore'), [], 'the inbox store');
    await sleep(1500);
    assert.deepEqual(await rowsOf(pell, 'todos'), ['c1<p', 'c2<p', 'p<', 'q<']);
    assert.deepEqual(await rowsOf(pell, 'draft_todos'), []);

    for (const label of pages) {
      await enter(pell, label);
      assert.deepEqual(await problems(pell), [], `the console of ${label}`);
    }
  });
});
