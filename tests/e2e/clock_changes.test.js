// The program under a wall clock that runs on and is set either way (libfaketime,
// fake_clock.js): the day's turn in the mode 全部未完成, reminders when the clock
// goes back an hour, reminders through reloads at their minutes, the overview's
// today mark after a day's jump, and the focus timer and the countdown across
// jumps.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { makeHome, sleep, waitFor } from './harness.js';
import { startBus } from './page_desktop.js';
import { dateNumber, dayText, fakeClock, timeText } from './fake_clock.js';
import { element, eventually, execute, openMain, recordToasts, sql, titles, toasts } from './todo_helpers.js';

let serial = 0;
// A to-do of `date` (YYYYMMDD); `fields` may add `time` and `postpone_auto`.
async function insertTodo(pell, title, date, { time = null, postpone_auto = null } = {}) {
  const id = `9${String(Date.now()).slice(-10)}${String(++serial).padStart(4, '0')}`;
  await execute(pell, 'INSERT INTO todos (id, title, completed, date, sort_order, time, postpone_auto) VALUES ($1, $2, 0, $3, $4, $5, $6)',
    [id, title, date, serial, time, postpone_auto]);
  return id;
}

// What another window announces after a change of the list.
const announceChange = (pell) => pell.call('plugin:event|emit', { event: 'todos-updated', payload: { todos: [], label: 'e2e' } });

async function chooseShowMode(pell, name) {
  await (await element(pell, '[data-testid="show-mode"]')).click();
  await (await pell.driver.findElement(By.xpath(`//*[@role="menuitem"][normalize-space()="${name}"]`))).click();
}

const POSTPONED = /^已将 \d+ 条待办自动延期！$/;

// The program on a home of its own under a fake clock set to `start(clock)` at
// its start, with a notification daemon on a bus of its own when `daemon` is
// set; `run.pell` once started.
function underFakeClock(start, { daemon = false } = {}) {
  const run = { clock: fakeClock(), home: makeHome(), bus: null, pell: null };
  before(async () => {
    if (daemon) {
      run.bus = await startBus();
      await run.bus.startMonitor();
      await run.bus.startDunst();
    }
    run.clock.setTo(start(run.clock));
    const env = run.bus ? { DBUS_SESSION_BUS_ADDRESS: run.bus.address } : undefined;
    run.pell = await openMain({ home: run.home, tour: true, binary: run.clock.binary, env });
    await run.clock.reached(run.pell);
  });
  after(async () => {
    await run.pell?.stop();
    await run.bus?.stop();
    run.clock.remove();
    rmSync(run.home.HOME, { recursive: true, force: true });
  });
  return run;
}

describe('the day turns in the mode 全部未完成', () => {
  const run = underFakeClock((clock) => clock.at(0, 23, 0, 0));

  test('overdue to-dos move to the new day once, and switching back to 默认 moves nothing again', async () => {
    const { clock, pell } = run;
    const today = dateNumber(clock.at(0));
    const tomorrow = dateNumber(clock.at(1));
    await insertTodo(pell, '今晚的事', today, { postpone_auto: 1 });
    await insertTodo(pell, '明天的事', tomorrow);
    await announceChange(pell);
    await recordToasts(pell);
    await chooseShowMode(pell, '全部未完成');
    await eventually(async () => (await titles(pell)).sort(), ['今晚的事', '明天的事'].sort(), 'every uncompleted to-do');

    // Shortly before midnight; the clock then runs across it.
    const midnight = clock.at(1, 0, 0, 0);
    clock.setTo(new Date(midnight.getTime() - 8000));
    await clock.reached(pell);
    await waitFor(async () => (await sql(pell, "SELECT date FROM todos WHERE title = '今晚的事'"))[0].date === tomorrow, {
      timeout: midnight.getTime() - clock.now() + 15000,
      what: 'the overdue to-do on the new day',
    });
    assert.ok(clock.now() >= midnight.getTime(), 'moved before midnight');
    await eventually(async () => (await toasts(pell)).filter((text) => POSTPONED.test(text)), ['已将 1 条待办自动延期！'],
      'one toast');
    await chooseShowMode(pell, '默认');
    await eventually(() => pell.script('return window.__pellPage.calendarStore().currentDate'), dayText(midnight),
      'the new day shown');
    await sleep(6000); // one more day check of the page
    assert.deepEqual((await toasts(pell)).filter((text) => POSTPONED.test(text)), ['已将 1 条待办自动延期！'], 'still one toast');
    assert.deepEqual(await sql(pell, "SELECT date FROM todos WHERE title = '明天的事'"), [{ date: tomorrow }]);
  });
});

describe('reminders when the clock goes back an hour', () => {
  const run = underFakeClock((clock) => clock.at(0, 9, 0, 0), { daemon: true });

  test('a reminder shown is not shown again after the clock goes back and the list changes', async () => {
    const { bus, clock, pell } = run;
    const today = dateNumber(clock.at(0));
    const moment = clock.at(0, 10, 1, 0);
    const seen = bus.notifications.length;
    const summaries = () => bus.notifications.slice(seen).map((n) => n.summary);
    await insertTodo(pell, '开会', today, { time: timeText(moment) });
    await announceChange(pell);
    clock.setTo(new Date(moment.getTime() - 8000));
    await clock.reached(pell);
    await waitFor(() => summaries().includes('开会时间到啦！'), {
      timeout: moment.getTime() - clock.now() + 10000, what: 'the reminder',
    });

    clock.shift(-3_600_000);
    await clock.reached(pell);
    await insertTodo(pell, '打电话', today, { time: timeText(moment) });
    await announceChange(pell);
    // The repeated hour passes quickly: ahead to just before the moment again.
    clock.setTo(new Date(moment.getTime() - 6000));
    await clock.reached(pell);
    await waitFor(() => summaries().includes('打电话时间到啦！'), { timeout: 20000, what: 'the new reminder' });
    await sleep(1500); // a tick or more after the moment
    assert.deepEqual(summaries(), ['开会时间到啦！', '打电话时间到啦！'], 'one notification each');
  });
});

describe('reminders through reloads of the database at their minutes', () => {
  const run = underFakeClock((clock) => clock.at(0, 20, 0, 0), { daemon: true });
  // Around each minute, as the page reloads after a pull.
  const RELOADS_MS = [-500, -200, 0, 200, 500, 800];

  test('six reminders at consecutive minutes, reloaded around each, each notified once within 2 s', async () => {
    const { bus, clock, pell } = run;
    const today = dateNumber(clock.at(0));
    const minutes = [1, 2, 3, 4, 5, 6].map((m) => clock.at(0, 20, m, 0).getTime());
    const title = (i) => `打电话${i + 1}`;
    for (const [i, moment] of minutes.entries()) await insertTodo(pell, title(i), today, { time: timeText(new Date(moment)) });
    await announceChange(pell);
    const seen = bus.notifications.length;
    await pell.script('window.__e2eReloads = []');
    // The program's clock is the real one plus an offset, set anew before each minute.
    const offsets = [];
    for (const moment of minutes) {
      // The steps between the minutes pass quickly: ahead to shortly before each.
      clock.setTo(new Date(moment - 4000));
      offsets.push(clock.now() - Date.now());
      await clock.reached(pell);
      for (const offset of RELOADS_MS) {
        await sleep(moment + offset - clock.now());
        await pell.script(`const at = Date.now();
          window.__pellPage.reloadDatabase().then(() => window.__e2eReloads.push([at, Date.now()]),
            (error) => window.__e2eReloads.push([at, String(error)]));`);
      }
      await sleep(moment + 2000 - clock.now());
    }
    await waitFor(async () => (await pell.script('return window.__e2eReloads.length')) === minutes.length * RELOADS_MS.length,
      { what: 'every reload to end' });
    const reloads = await pell.script('return window.__e2eReloads');
    assert.ok(reloads.every(([, end]) => typeof end === 'number'), `a reload failed: ${JSON.stringify(reloads)}`);
    await sleep(1500); // a tick or more after the last
    const calls = bus.notifications.slice(seen);
    assert.deepEqual(calls.map((c) => c.summary).sort(), minutes.map((_, i) => `${title(i)}时间到啦！`).sort(),
      'each notified once');
    // How long after its minute, on the program's clock, each Notify call was seen.
    const late = minutes.map((moment, i) => calls.find((c) => c.summary === `${title(i)}时间到啦！`).seenAt + offsets[i] - moment);
    console.log(`# notified after the minute (ms): ${late.join(' ')}`);
    for (const [i, ms] of late.entries()) assert.ok(ms >= -100 && ms < 2000, `${title(i)} came ${ms} ms after its minute`);
  });
});

describe('a jump of the wall clock', () => {
  // The 10th of this month, so that the next day is in the same month.
  const run = underFakeClock((clock) => {
    const now = new Date(clock.now());
    return new Date(now.getFullYear(), now.getMonth(), 10, 12, 0, 0);
  });

  const marked = () =>
    run.pell.script(`return [...document.querySelectorAll('[data-testid="day-number"]')]
      .filter((n) => n.className.includes('bg-primary')).map((n) => Number(n.closest('[data-date]').dataset.date))`);

  test("a day ahead moves the open overview's today mark within seconds", async () => {
    const { clock, pell } = run;
    await pell.driver.findElement(By.css('button[title="总览"]')).click();
    await pell.switchTo('overview');
    await eventually(marked, [dateNumber(clock.at(0))], 'the mark on the 10th');
    clock.shift(86_400_000);
    await clock.reached(pell);
    await eventually(marked, [dateNumber(clock.at(0))], 'the mark on the 11th');
  });

  test('a running focus timer keeps its length when the clock goes back an hour or ahead a day', async () => {
    const { clock, pell } = run;
    const shown = () => pell.driver.findElement(By.css('#tomato-clock')).getText();
    const seconds = (text) => Number(text.slice(0, 2)) * 60 + Number(text.slice(3));
    await pell.switchTo('main');
    await pell.driver.findElement(By.css('#tomato-clock')).click();
    for (const shift of [-3_600_000, 86_400_000]) {
      const before = await waitFor(async () => {
        const text = await shown();
        return /^\d\d:\d\d$/.test(text) && text;
      }, { what: 'the run' });
      const since = Date.now();
      clock.shift(shift);
      await clock.reached(pell);
      const after = await waitFor(async () => {
        const text = await shown();
        return text !== before && text;
      }, { what: 'the next second of the run' });
      const gone = Math.ceil((Date.now() - since) / 1000);
      assert.ok(seconds(after) < seconds(before) && seconds(after) >= seconds(before) - gone - 1,
        `${before} became ${after} ${gone} s later, across a shift of ${shift / 1000} s`);
    }
  });

  test('the countdown counts to the next target from the new time after the clock is set', async () => {
    const { clock, pell } = run;
    await pell.switchTo('main');
    const target = new Date(clock.now() + 30 * 60_000);
    for (const [key, value] of [['countdown.title', '下班'], ['countdown.repeat', 'daily'],
      ['countdown.time', timeText(target)], ['countdown.enable', 'true']]) {
      await execute(pell, 'INSERT INTO settings (key, value, updated_date) VALUES ($1, $2, $3)', [key, value, Date.now()]);
    }
    await pell.call('plugin:event|emit', { event: 'setting-updated' });
    const shown = () => pell.driver.findElement(By.css('#countdown')).getText();
    const showing = (pattern, what) =>
      waitFor(async () => pattern.test(await shown()), { what }).catch(async (error) => {
        assert.match(await shown(), pattern, error.message);
      });
    await showing(/(^|\s)(29|30)分钟/, 'half an hour to go');
    clock.shift(3_600_000); // past the target: on to tomorrow's
    await clock.reached(pell);
    await showing(/(^|\s)2[23]小时/, "tomorrow's target");
    clock.shift(-3_600_000);
    await clock.reached(pell);
    await showing(/(^|\s)(29|30)分钟/, "today's target again");
  });
});
