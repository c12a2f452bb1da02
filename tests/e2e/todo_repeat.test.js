// The main window in the real program beyond typing to-dos in: a daily repeat
// across the week strip, deleting one occurrence or the whole repeat, auto
// postponing at start, a reminder reaching the notification daemon, the week
// dots and bottom counters following along, and dragging a row to reorder.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, sleep, waitFor } from './harness.js';
import {
  clickText,
  counters,
  day,
  deleteRowAs,
  dragRow,
  eventually,
  execute,
  openMain,
  openMainWithDaemon,
  recordToasts,
  rowButton,
  rowGrip,
  rowOf,
  shownRows,
  showDay,
  sql,
  tick,
  titles,
  toasts,
  typeTodo,
  weekDots,
} from './todo_helpers.js';

const today = day(0);
const tomorrow = day(1);
const later = day(2);

const dotOn = async (pell, target) => (await weekDots(pell))[target.value];

// The stored occurrence rows of the template titled `title`, by date.
const occurrenceRows = (pell, title) =>
  sql(
    pell,
    `SELECT r.date, r.completed, r.deleted FROM todo_repeat_items r JOIN todos t ON t.id = r.todo_id
     WHERE t.title = $1 ORDER BY r.date`,
    [title],
  );

// Makes the shown to-do `title` repeat daily through the edit dialog's repeat popover.
async function repeatDaily(pell, title) {
  await (await rowButton(pell, title, 'edit-button')).click();
  await waitFor(() => pell.driver.findElement(By.css('[data-testid="todo-editor"]')), { what: 'the edit dialog' });
  await pell.driver.findElement(By.css('[data-testid="plan-button"]')).click();
  await clickText(pell, '每日');
  await pell.driver.findElement(By.css('[data-testid="plan-confirm"]')).click();
  await pell.driver.findElement(By.xpath('//*[@data-testid="todo-editor"]//button[normalize-space()="确定"]')).click();
  await waitFor(async () => (await pell.driver.findElements(By.css('[data-testid="todo-editor"]'))).length === 0, {
    what: 'the dialog to close',
  });
}

describe('repeating to-dos in the main list', () => {
  let pell;
  before(async () => {
    pell = await openMain();
  });
  after(async () => pell?.stop());

  test('a daily repeat shows on the next days; ticking it affects that day only', async () => {
    await typeTodo(pell, '买牛奶');
    await typeTodo(pell, '每日跑步');
    await eventually(() => counters(pell), { today: '今 2', total: '总 2' }, 'the counters of two plain to-dos');

    await repeatDaily(pell, '每日跑步');
    await eventually(
      () => sql(pell, "SELECT title, repeat, date FROM todos WHERE repeat IS NOT NULL"),
      [{ title: '每日跑步', repeat: 'daily', date: today.number }],
      'the stored template',
    );
    await eventually(() => occurrenceRows(pell, '每日跑步'), [{ date: today.number, completed: 0, deleted: null }],
      "today's occurrence stored, unticked");
    // Every day of the week from today on now has something open, none before it
    // (the repeat starts on its to-do's day); today counts the plain to-do and the
    // occurrence, the total the plain to-do and the template.
    await eventually(
      async () => Object.entries(await weekDots(pell)).every(([date, dot]) => dot === (date >= today.value)),
      true,
      'a dot on every day from today on',
    );
    await eventually(() => counters(pell), { today: '今 2', total: '总 2' }, 'the counters with the repeat');

    for (const next of [tomorrow, later]) {
      await showDay(pell, next);
      await eventually(() => shownRows(pell), [{ title: '每日跑步', completed: false }], `the repeat on ${next.value}`);
    }

    await showDay(pell, tomorrow);
    await tick(pell, '每日跑步');
    await eventually(() => shownRows(pell), [{ title: '每日跑步', completed: true }], 'ticked tomorrow');
    await eventually(() => dotOn(pell, tomorrow), false, "tomorrow's dot gone");
    await eventually(
      () => occurrenceRows(pell, '每日跑步'),
      [{ date: today.number, completed: 0, deleted: null }, { date: tomorrow.number, completed: 1, deleted: null }],
      "only tomorrow's occurrence stored ticked",
    );

    for (const other of [today, later]) {
      await showDay(pell, other);
      const expected = [
        ...(other === today ? [{ title: '买牛奶', completed: false }] : []),
        { title: '每日跑步', completed: false },
      ];
      await eventually(() => shownRows(pell), expected, `unticked on ${other.value}`);
      assert.equal(await dotOn(pell, other), true, `the dot of ${other.value}`);
    }
    await showDay(pell, tomorrow);
    await eventually(() => shownRows(pell), [{ title: '每日跑步', completed: true }], 'still ticked tomorrow');
    await eventually(() => counters(pell), { today: '今 2', total: '总 2' }, 'the counters after ticking');
  });

  const deleteRow = (title, choice) => deleteRowAs(pell, title, choice);

  test('删除当前 1 条 removes one day only; 删除所有重复 removes the whole repeat', async () => {
    await showDay(pell, later);
    await deleteRow('每日跑步', '删除当前 1 条');
    await eventually(() => titles(pell), [], 'the day without its occurrence');
    await eventually(() => dotOn(pell, later), false, 'no dot on the day');
    await eventually(
      () => occurrenceRows(pell, '每日跑步'),
      [
        { date: today.number, completed: 0, deleted: null },
        { date: tomorrow.number, completed: 1, deleted: null },
        { date: later.number, completed: 0, deleted: 1 },
      ],
      'the day marked deleted',
    );
    await showDay(pell, day(3));
    await eventually(() => titles(pell), ['每日跑步'], 'the day after still has it');

    await showDay(pell, today);
    await eventually(() => titles(pell), ['买牛奶', '每日跑步'], 'today still has it');
    await deleteRow('每日跑步', '删除所有重复');
    await eventually(() => titles(pell), ['买牛奶'], 'gone today');
    await eventually(() => sql(pell, 'SELECT COUNT(*) AS n FROM todo_repeat_items'), [{ n: 0 }], 'no occurrence rows');
    await eventually(() => sql(pell, 'SELECT title FROM todos'), [{ title: '买牛奶' }], 'the template gone');
    await eventually(() => counters(pell), { today: '今 1', total: '总 1' }, 'the counters without the repeat');
    await eventually(async () => {
      const dots = await weekDots(pell);
      return Object.entries(dots).filter(([, on]) => on).map(([date]) => date);
    }, [today.value], 'a dot only on today');
    for (const other of [tomorrow, day(3)]) {
      await showDay(pell, other);
      await eventually(() => titles(pell), [], `nothing left on ${other.value}`);
    }

    // Ticking the last open to-do of today takes today's dot too.
    await showDay(pell, today);
    await tick(pell, '买牛奶');
    await eventually(() => dotOn(pell, today), false, "today's dot gone");
    await eventually(() => counters(pell), { today: '今 1', total: '总 1' }, 'the counters count done ones too');
  });
});

describe('auto postponing at start', () => {
  const home = makeHome();
  let pell;
  after(async () => {
    await pell?.stop();
    rmSync(home.HOME, { recursive: true, force: true });
  });

  test('an overdue to-do with 自动延期 moves to today with its sub-to-do and the toast', async () => {
    pell = await openMain({ home, tour: true });
    const yesterday = day(-1);
    const insert = `INSERT INTO todos (id, title, completed, date, sort_order, postpone_auto, parent_id)
      VALUES ($1, $2, $3, $4, $5, $6, $7)`;
    for (const row of [
      ['260101000000001', '交报销单', 0, yesterday.number, 1, 1, null],
      ['260101000000002', '贴发票', 1, yesterday.number, 1, null, '260101000000001'],
      ['260101000000003', '不延期的', 0, yesterday.number, 2, 0, null],
      ['260101000000004', '默认的', 0, day(-3).number, 1, null, null],
    ]) {
      await execute(pell, insert, row);
    }
    await pell.stop();

    pell = await openMain({ home });
    await recordToasts(pell);
    await eventually(
      () => sql(pell, 'SELECT title, date FROM todos ORDER BY id'),
      [
        { title: '交报销单', date: today.number },
        { title: '贴发票', date: today.number },
        { title: '不延期的', date: yesterday.number },
        { title: '默认的', date: day(-3).number },
      ],
      'the family moved, the others left',
    );
    await eventually(async () => (await toasts(pell)).includes('已将 2 条待办自动延期！'), true, 'the toast');
    await eventually(() => titles(pell), ['交报销单'], "today's list");
    assert.equal(await pell.script(`return document.querySelector('[data-testid="todo-row"] button')?.textContent.trim()`),
      '1/1', 'the sub-to-do came along');
    await eventually(() => counters(pell), { today: '今 2', total: '总 4' }, 'the counters');
  });
});

describe('reminders', () => {
  let bus;
  let pell;
  before(async () => {
    ({ bus, pell } = await openMainWithDaemon());
  });
  after(async () => {
    await pell?.stop();
    await bus?.stop();
  });

  test('a reminder set a minute ahead reaches the notification daemon', async () => {
    await typeTodo(pell, '写周报');
    // The next minute, or the one after when the next is too close to type it in.
    const target = new Date();
    target.setSeconds(0, 0);
    target.setMinutes(target.getMinutes() + (target.getTime() + 60000 - Date.now() < 15000 ? 2 : 1));
    const hh = String(target.getHours()).padStart(2, '0');
    const mm = String(target.getMinutes()).padStart(2, '0');

    // The alarm button slides in once the pointer is over the row's buttons.
    const edit = await rowButton(pell, '写周报', 'edit-button');
    await pell.driver.actions().move({ origin: edit }).perform();
    await (await waitFor(() => pell.driver.findElement(By.css('[data-testid="reminder-button"]')), {
      what: 'the reminder button',
    })).click();
    const hour = await waitFor(() => pell.driver.findElement(By.css('input[placeholder="时"]')), {
      what: 'the time field',
    });
    // The page blocks Ctrl+A, so the proposed time is selected for overtyping.
    const overtype = async (field, text) => {
      await field.click();
      await pell.script('arguments[0].select()', field);
      await field.sendKeys(text);
    };
    await overtype(hour, hh);
    const minute = await pell.driver.findElement(By.css('input[placeholder="分"]'));
    await overtype(minute, mm);
    await eventually(async () => [await hour.getAttribute('value'), await minute.getAttribute('value')], [hh, mm],
      'the time typed');
    await minute.sendKeys(Key.ENTER);
    await eventually(() => sql(pell, 'SELECT title, time FROM todos'), [{ title: '写周报', time: `${hh}:${mm}` }],
      'the stored time');

    await recordToasts(pell);
    const seen = bus.notifications.length;
    const summaries = () => bus.notifications.slice(seen).map((n) => n.summary);
    await waitFor(() => summaries().length > 0, {
      timeout: target.getTime() - Date.now() + 10000, what: 'the reminder on the bus',
    }).catch(() => {});
    assert.deepEqual(summaries(), ['写周报时间到啦！']);
    assert.ok(Date.now() >= target.getTime() - 1000, 'the reminder came early');
    await sleep(2500);
    assert.deepEqual(summaries(), ['写周报时间到啦！'], 'one notification only');
    assert.ok((await toasts(pell)).includes('写周报时间到啦！'), 'the toast beside the notification');
    assert.ok((await bus.dunstHistory()).some((n) => n.summary === '写周报时间到啦！'), 'dunst showed it');
  });
});

describe('dragging a row', () => {
  const home = makeHome();
  let pell;
  after(async () => {
    await pell?.stop();
    rmSync(home.HOME, { recursive: true, force: true });
  });

  const grip = (title) => rowGrip(pell, title);
  const drag = (from, to, at) => dragRow(pell, from, to, at);
  // Another day of this week than today, for a drop on its tab.
  const otherDay = new Date().getDay() === 0 ? day(-1) : day(1);

  test('a row dragged to the top keeps its place after a restart', async () => {
    pell = await openMain({ home, tour: true });
    for (const title of ['甲', '乙', '丙']) await typeTodo(pell, title);
    assert.deepEqual(await titles(pell), ['甲', '乙', '丙']);

    await drag(await grip('丙'), await rowOf(pell, '甲'), () => ({ x: 10, y: 4 }));
    await eventually(() => shownRows(pell), ['丙', '甲', '乙'].map((title) => ({ title, completed: false })),
      'the new order, nothing ticked');
    await eventually(
      () => sql(pell, 'SELECT title, sort_order FROM todos ORDER BY sort_order'),
      [{ title: '丙', sort_order: 1 }, { title: '甲', sort_order: 2 }, { title: '乙', sort_order: 3 }],
      'the stored order',
    );
    await pell.stop();

    pell = await openMain({ home });
    await eventually(() => titles(pell), ['丙', '甲', '乙'], 'the order after a restart');
  });

  test('a row dropped on a week tab moves to that day and its dot follows', async () => {
    const tab = async () => pell.driver.findElement(By.css(`[data-testid="week-tab"][data-date="${otherDay.value}"]`));
    await eventually(() => dotOn(pell, otherDay), false, 'no dot on the other day');
    await drag(await grip('乙'), await tab());
    await eventually(() => titles(pell), ['丙', '甲'], 'the row gone from today');
    await eventually(() => sql(pell, "SELECT date FROM todos WHERE title = '乙'"), [{ date: otherDay.number }],
      'the stored date');
    await eventually(() => dotOn(pell, otherDay), true, 'a dot on the other day');
    await showDay(pell, otherDay);
    await eventually(() => titles(pell), ['乙'], 'the row on the other day');

    // A repeating to-do is only reordered within its list: a tab refuses it. The
    // first row goes, so that the way up crosses no other row (the sortable list
    // would reorder on the way).
    await showDay(pell, today);
    await repeatDaily(pell, '丙');
    await eventually(() => titles(pell), ['丙', '甲'], 'the repeat shown today');
    await drag(await grip('丙'), await tab());
    await sleep(1000);
    assert.deepEqual(await titles(pell), ['丙', '甲'], 'the repeat left today');
    assert.deepEqual(await sql(pell, "SELECT date, repeat FROM todos WHERE title = '丙'"), [
      { date: today.number, repeat: 'daily' },
    ]);
    await showDay(pell, otherDay);
    // (Dragged up over the other rows, 乙 was reordered on its way to the tab.)
    await eventually(async () => (await titles(pell)).sort(), ['乙', '丙'].sort(), 'the other day with its occurrence');
  });
});
