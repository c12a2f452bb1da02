// The main list shows what the database holds after the operations that change
// many rows at once: 批量处理 on a day of repeat occurrences, and dragging while
// the list follows the colour order. Each step compares the shown rows (titles,
// ticks, order, sub-to-dos included) with the stored rows and with the list as a
// fresh load of the day shows it.
import { after, before, describe, test } from 'node:test';
import {
  choose,
  day,
  dragRow,
  eventually,
  execute,
  openMain,
  recordToasts,
  rowGrip,
  rowOf,
  showDay,
  sql,
  toasts,
} from './todo_helpers.js';

const today = day(0);
const yesterday = day(-1);

// Every shown row in screen order: [level, title, ticked].
const shownTree = (pell) =>
  pell.script(`return [...document.querySelectorAll('[data-testid="todo-row"], [data-testid="todo-child-row"]')]
    .map((row) => {
      const title = row.querySelector('[data-testid="todo-title"]');
      return [row.dataset.testid === 'todo-row' ? 0 : 1, title?.textContent ?? null,
              !!title && title.classList.contains('line-through')];
    })`);

// The day's stored rows as the list orders them: plain to-dos before occurrences
// of the same number, each followed by its sub-to-dos. Only for a day whose
// occurrences are all stored.
async function storedTree(pell, date) {
  const plain = await sql(
    pell,
    'SELECT id, title, completed, sort_order, parent_id, 0 AS kind FROM todos WHERE date = $1 AND repeat IS NULL',
    [date.number],
  );
  const occurrences = await sql(
    pell,
    `SELECT id, title, completed, sort_order, parent_id, 1 AS kind FROM todo_repeat_items
     WHERE date = $1 AND IFNULL(deleted, 0) = 0`,
    [date.number],
  );
  const all = [...plain, ...occurrences];
  const byNumber = (a, b) => a.sort_order - b.sort_order || a.kind - b.kind;
  const row = (level) => (r) => [level, r.title, r.completed === 1];
  return all
    .filter((r) => !r.parent_id)
    .sort(byNumber)
    .flatMap((top) => [row(0)(top), ...all.filter((r) => r.parent_id === top.id).sort(byNumber).map(row(1))]);
}

// The shown rows equal the stored ones, and a fresh load of the day shows the same.
async function shownAsStored(pell, what) {
  const expected = await storedTree(pell, today);
  await eventually(() => shownTree(pell), expected, `${what}: the shown rows`);
  await showDay(pell, day(1));
  await showDay(pell, today);
  await eventually(() => shownTree(pell), expected, `${what}: the rows after loading the day again`);
}

const TEMPLATE = `INSERT INTO todos (id, title, completed, date, sort_order, parent_id, repeat)
  VALUES ($1, $2, 0, $3, $4, $5, 'daily')`;
const PLAIN = `INSERT INTO todos (id, title, completed, date, sort_order, color) VALUES ($1, $2, 0, $3, $4, $5)`;

describe('the main list after a batch change of occurrences', () => {
  let pell;
  before(async () => {
    pell = await openMain();
    for (const row of [
      ['260101000000001', '晨跑', yesterday.number, 1, null],
      ['260101000000002', '拉伸', yesterday.number, 1, '260101000000001'],
      ['260101000000003', '背单词', yesterday.number, 2, null],
    ]) await execute(pell, TEMPLATE, row);
    await execute(pell, PLAIN, ['260101000000004', '买菜', today.number, 3, null]);
    await pell.call('plugin:event|emit', { event: 'todos-postponed', payload: null });
    await eventually(
      () => shownTree(pell),
      [[0, '晨跑', false], [1, '拉伸', false], [0, '背单词', false], [0, '买菜', false]],
      'the day with its virtual occurrences',
    );
    await recordToasts(pell);
  });
  after(() => pell?.stop());

  for (const [entry, toast, ticked] of [
    ['all-completed', '已将 4 条待办设为完成！', 1],
    ['all-uncompleted', '已将 4 条待办设为未完成！', 0],
  ]) {
    test(`批量处理 > ${entry} shows the ticks it stored`, async () => {
      const before = (await toasts(pell)).length;
      await choose(pell, 'batch', entry);
      await eventually(async () => (await toasts(pell)).slice(before), [toast], 'the toast');
      await eventually(
        async () => [
          ...(await sql(pell, 'SELECT completed FROM todo_repeat_items')),
          ...(await sql(pell, 'SELECT completed FROM todos WHERE repeat IS NULL')),
        ],
        Array(4).fill({ completed: ticked }),
        'every occurrence and the plain to-do stored',
      );
      await shownAsStored(pell, entry);
    });
  }
});

describe('dragging in the colour order', () => {
  let pell;
  before(async () => {
    pell = await openMain();
    for (const row of [
      ['260101000000011', '红', today.number, 1, 'red'],
      ['260101000000012', '蓝', today.number, 2, 'blue'],
      ['260101000000013', '青', today.number, 3, 'blue'],
    ]) await execute(pell, PLAIN, row);
    await execute(pell, "INSERT OR REPLACE INTO settings (key, value, updated_date) VALUES ('mainWindow.orderByColor', 'true', 0)");
    await pell.call('plugin:event|emit', { event: 'setting-updated', payload: null });
    await pell.call('plugin:event|emit', { event: 'todos-postponed', payload: null });
    await eventually(() => shownTree(pell), [[0, '红', false], [0, '蓝', false], [0, '青', false]], 'the seeded list');
  });
  after(() => pell?.stop());

  const storedOrder = () => sql(pell, 'SELECT title, sort_order FROM todos ORDER BY sort_order');
  const below = (rect) => ({ x: 10, y: rect.height - 4 });
  const above = () => ({ x: 10, y: 4 });

  // [the row dragged, the row it is dropped on, where on it, the stored order after].
  const drags = [
    ['红', '蓝', below, ['红', '蓝', '青']], // red springs back above blue: nothing to write
    ['青', '蓝', above, ['红', '青', '蓝']], // two blue ones swap
    ['蓝', '红', above, ['红', '蓝', '青']], // blue springs back below red, renumbered
  ];
  for (const [dragged, target, at, order] of drags) {
    test(`${dragged} dropped on ${target} shows the stored order ${order.join('')}`, async () => {
      await dragRow(pell, await rowGrip(pell, dragged), await rowOf(pell, target), at);
      await eventually(storedOrder, order.map((title, i) => ({ title, sort_order: i + 1 })), 'the stored order');
      await shownAsStored(pell, `${dragged} onto ${target}`);
    });
  }
});
