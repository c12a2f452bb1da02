// The page's table services against the real SQL service, in the real program:
// the settings and to-do edge cases, statement by statement.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startPell, waitFor } from './harness.js';
import { page } from './ui_helpers.js';

// Page-side helpers every test script gets as `h`.
const HELPERS = `(p) => ({
  db: p.dbService.db,
  todo: (id, fields = {}) => ({ id, title: id, completed: false, date: 20250106, sort_order: 1, content: null, color: null, ...fields }),
  async addRepeating(id, fields) {
    await p.todoService.addTodo({ id, title: id, completed: false, date: 20250101, sort_order: 1 });
    await p.todoService.updateTodoFields({ id, ...fields }, Object.keys(fields));
  },
  occurrence: (id, todoId, date, fields = {}) => ({ id, todo_id: todoId, title: todoId, completed: false, date, sort_order: 1, deleted: 0, ...fields }),
})`;

// Runs `body` (source of an async (p, h, ...args) function) in the main page.
function run(pell, body, ...args) {
  return page(pell, `async (p, ...args) => { const h = (${HELPERS})(p); return (${body})(p, h, ...args); }`, ...args);
}

describe('table services on the real SQL service', () => {
  let pell;
  before(async () => {
    pell = await startPell();
    // The main window's start-up raises the stored lowest version; the cases
    // empty the tables only after that write, which would otherwise land in them.
    await waitFor(() => run(pell, `async (p, h) =>
      (await h.db.select("SELECT 1 FROM settings WHERE key = 'minCompatibleVersion'")).length > 0`), {
      what: 'the start-up write of the lowest version',
    });
  });
  after(async () => {
    await pell?.stop();
  });
  beforeEach(async () => {
    await run(pell, `async (p, h) => {
      for (const table of ['todos', 'todo_repeat_items', 'settings']) await h.db.execute('DELETE FROM ' + table);
    }`);
  });

  describe('settings', () => {
    test('a fresh table reads as the empty settings object', async () => {
      assert.deepEqual(await run(pell, `async (p) => p.settingService.getSetting()`), {});
    });

    test('saving {} writes nothing; a partial object writes only its leaves', async () => {
      const answer = await run(pell, `async (p, h) => {
        await p.settingService.saveSetting({});
        const empty = await h.db.select('SELECT * FROM settings');
        await p.settingService.saveSetting({ mode: 'dark', mainWindow: { menuIcon: 'simple' } });
        await p.settingService.saveSetting({ mainWindow: { orderByColor: 'true' } });
        return { empty, setting: await p.settingService.getSetting() };
      }`);
      assert.deepEqual(answer.empty, []);
      assert.deepEqual(answer.setting, { mode: 'dark', mainWindow: { menuIcon: 'simple', orderByColor: 'true' } });
    });

    test('a list is replaced whole and an empty one removes it', async () => {
      const answer = await run(pell, `async (p) => {
        const s = p.settingService;
        await s.saveSetting({ countdown: { enable: 'true', repeatWeekDays: ['0', '2', '4'] } });
        const first = (await s.getSetting()).countdown.repeatWeekDays;
        await s.saveSetting({ countdown: { repeatWeekDays: ['1'] } });
        const second = (await s.getSetting()).countdown.repeatWeekDays;
        await s.saveSetting({ countdown: { repeatWeekDays: [] } });
        return { first, second, last: (await s.getSetting()).countdown };
      }`);
      assert.deepEqual(answer, { first: ['0', '2', '4'], second: ['1'], last: { enable: 'true' } });
    });

    test('rows 0 and 2 of a list leave element 1 empty; a number reads back as real-number text', async () => {
      const answer = await run(pell, `async (p, h) => {
        for (const [key, value] of [['countdown.repeatMonthDays.0', '1'], ['countdown.repeatMonthDays.2', '3']]) {
          await h.db.execute('INSERT INTO settings (key, value, updated_date) VALUES ($1, $2, $3)', [key, value, 0]);
        }
        const before = Date.now();
        await p.settingService.saveSetting({ tomatoClock: { initialTime: 1500 } });
        const setting = await p.settingService.getSetting();
        const [row] = await h.db.select("SELECT * FROM settings WHERE key = 'tomatoClock.initialTime'");
        const days = setting.countdown.repeatMonthDays;
        return { length: days.length, hole: !(1 in days), value: row.value, fresh: row.updated_date >= before };
      }`);
      assert.deepEqual(answer, { length: 3, hole: true, value: '1500.0', fresh: true });
    });
  });

  describe('to-dos', () => {
    test('flags read back; an absent postpone_auto is written as NULL again', async () => {
      const answer = await run(pell, `async (p, h) => {
        await p.todoService.addTodo(h.todo('a'));
        const read = await p.todoService.getTodoById('a');
        await p.todoService.updateTodoFields({ ...read, title: 'b' }, ['title', 'postpone_auto', 'completed']);
        const [raw] = await h.db.select('SELECT * FROM todos');
        await p.todoService.updateTodoField(read, 'postpone_auto', true);
        const flagged = await p.todoService.getTodoById('a');
        return { completed: read.completed, hasPostpone: 'postpone_auto' in read, raw: [raw.title, raw.postpone_auto, raw.completed],
                 flagged: flagged.postpone_auto, missing: (await p.todoService.getTodoById('x')) ?? 'absent' };
      }`);
      assert.deepEqual(answer, { completed: false, hasPostpone: false, raw: ['b', null, 0], flagged: true, missing: 'absent' });
    });

    test('the batch CASE update orders a list; removeTodos takes several rows', async () => {
      const answer = await run(pell, `async (p, h) => {
        for (const id of ['a', 'b', 'c']) await p.todoService.addTodo(h.todo(id));
        await p.todoService.updateTodosField([h.todo('a', { sort_order: 3 }), h.todo('b', { sort_order: 1 }), h.todo('c', { sort_order: 2 })], 'sort_order');
        const ordered = (await p.todoService.getTodosByDate(20250106)).map((t) => t.id);
        await p.todoService.removeTodos([h.todo('a'), h.todo('c')]);
        return { ordered, left: (await p.todoService.getTodosByDate(20250106)).map((t) => t.id) };
      }`);
      assert.deepEqual(answer, { ordered: ['b', 'c', 'a'], left: ['b'] });
    });

    test('the optional bounds of the range queries', async () => {
      const answer = await run(pell, `async (p, h) => {
        await p.todoService.addTodo(h.todo('late', { date: 20300101, sort_order: 1 }));
        await p.todoService.addTodo(h.todo('early', { date: 20000101, sort_order: 2 }));
        await h.addRepeating('rep', { repeat: 'daily' });
        await p.todoRepeatItemService.addTodoRepeatItem(h.occurrence('o1', 'rep', 20250101));
        const ids = (list) => list.map((t) => t.id);
        return {
          all: ids(await p.todoService.getTodosByDateRange()),
          from: ids(await p.todoService.getTodosByDateRange(20100101)),
          to: ids(await p.todoService.getTodosByDateRange(undefined, 20100101)),
          repeating: ids(await p.todoService.getRepeatedTodosByDateRange()),
          occurrences: ids(await p.todoRepeatItemService.getTodoRepeatItemByDateRange()),
        };
      }`);
      assert.deepEqual(answer, { all: ['late', 'early'], from: ['late'], to: ['early'], repeating: ['rep'], occurrences: ['o1'] });
    });

    test('which repeating to-dos occur on a date', async () => {
      const cases = [
        ['weekly ,0, on a Monday', { repeat: 'weekly', repeat_days: ',0,' }, 20250106, true],
        ['weekly ,0, on a Sunday', { repeat: 'weekly', repeat_days: ',0,' }, 20250105, false],
        ['weekly ,0, on a later Monday', { repeat: 'weekly', repeat_days: ',0,' }, 20251229, true],
        ['monthly ,10, on the 11th', { repeat: 'monthly', repeat_days: ',10,' }, 20250211, true],
        ['monthly ,10, on the 10th', { repeat: 'monthly', repeat_days: ',10,' }, 20250210, false],
        ['monthly ,10, on the 1st', { repeat: 'monthly', repeat_days: ',10,' }, 20250201, false],
        ['daily ending that day', { repeat: 'daily', repeat_end_date: 20250106 }, 20250106, true],
        ['daily ending the day before', { repeat: 'daily', repeat_end_date: 20250105 }, 20250106, false],
        ['daily starting the next day', { repeat: 'daily', repeat_start_date: 20250107 }, 20250106, false],
      ];
      const answers = await run(pell, `async (p, h, cases) => {
        const out = [];
        for (const [name, fields, date] of cases) {
          await h.db.execute('DELETE FROM todos');
          await h.addRepeating('r', fields);
          out.push([name, (await p.todoService.getRepeatedTodosByDate(date)).length === 1]);
        }
        return out;
      }`, cases);
      assert.deepEqual(answers, cases.map(([name, , , occurs]) => [name, occurs]));
    });

    test("today's count: an end date of today counts, a start date of tomorrow does not", async () => {
      const answer = await run(pell, `async (p, h) => {
        const today = p.date.todayNumber();
        const tomorrow = p.date.toDateNumber(new Date(Date.now() + 86400000));
        await p.todoService.addTodo(h.todo('plain', { date: today, completed: true }));
        await h.addRepeating('ends', { repeat: 'daily', repeat_end_date: today });
        await h.addRepeating('starts', { repeat: 'daily', repeat_start_date: tomorrow });
        const count = await p.todoService.countTodayTodos();
        await p.todoRepeatItemService.addTodoRepeatItem(h.occurrence('occ', 'ends', today));
        await p.todoRepeatItemService.updateTodoRepeatItemField({ id: 'occ' }, 'deleted', 1);
        return { count, afterDelete: await p.todoService.countTodayTodos(), total: await p.todoService.countTotalTodos() };
      }`);
      assert.deepEqual(answer, { count: 2, afterDelete: 1, total: 3 });
    });

    test('the week counts leave out completed rows and deleted or completed occurrences', async () => {
      const answer = await run(pell, `async (p, h) => {
        await p.todoService.addTodo(h.todo('done', { date: 20250106, completed: true }));
        await p.todoService.addTodo(h.todo('open1', { date: 20250107 }));
        await p.todoService.addTodo(h.todo('open2', { date: 20250107, sort_order: 2 }));
        await h.addRepeating('wk', { repeat: 'weekly', repeat_days: ',2,3,' });
        await p.todoRepeatItemService.addTodoRepeatItem(h.occurrence('w', 'wk', 20250108));
        await p.todoRepeatItemService.updateTodoRepeatItemsField([h.occurrence('w', 'wk', 20250108, { deleted: 1 })], 'deleted');
        await p.todoRepeatItemService.addTodoRepeatItem(h.occurrence('t', 'wk', 20250109, { completed: true }));
        const counts = await p.todoService.countUncompletedTodosByDateRange(20250106, 20250112);
        const item = await p.todoRepeatItemService.getTodoRepeatItemByTodoIdAndDate('wk', 20250109);
        return { counts, itemCompleted: item.completed };
      }`);
      assert.deepEqual(answer.counts[0], { date: 20250107, count: 2 });
      assert.deepEqual(
        Object.fromEntries(answer.counts.map((row) => [row.date, row.count])),
        { 20250106: 0, 20250107: 2, 20250108: 0, 20250109: 0, 20250110: 0, 20250111: 0, 20250112: 0 },
      );
      assert.equal(answer.itemCompleted, true);
    });

    test('a failing statement rejects with the database text', async () => {
      await assert.rejects(
        run(pell, `async (p, h) => h.db.execute('INSERT INTO todos (id, completed) VALUES ($1, $2)', ['x', 5])`),
        /error returned from database: \(code: \d+\)/,
      );
    });
  });
});
