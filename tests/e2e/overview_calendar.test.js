// The overview calendar in the real program: opened from the title bar and from
// the tray, a to-do on its day, a drag to another day, the official holiday
// marks, an import of two lines into three selected days, a screenshot with
// its Chinese text, and weeks that share the height while one day's list grows.
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { makeHome, sleep, waitFor } from './harness.js';
import { xdotool } from './page_desktop.js';
import { decodePng, ink } from './png.js';
import {
  day, eventually, execute, openMain, putClipboard, recordToasts, sql, titles, toasts, typeTodo,
} from './todo_helpers.js';
import { clickItem, startWatcher } from './tray_launch.js';

const today = day(0);
// Another day of the displayed month: the drag's target.
const other = day(new Date().getDate() > 15 ? -3 : 3);

const cellTitles = (pell, date) =>
  pell.script(
    `return [...document.querySelectorAll('[data-testid="calendar-day"][data-date="' + arguments[0] + '"] [data-testid="calendar-todo-title"]')]
      .map((node) => node.textContent.trim())`,
    String(date),
  );
const cellMarks = (pell, date) =>
  pell.script(
    `const cell = document.querySelector('[data-testid="calendar-day"][data-date="' + arguments[0] + '"]');
     return cell && { label: cell.querySelector('[data-testid="day-label"]')?.textContent.trim() ?? null,
                      mark: cell.querySelector('[data-testid="holiday-mark"]')?.textContent.trim() ?? null }`,
    String(date),
  );
const calendarTitle = (pell) => pell.script(`return document.querySelector('[data-testid="calendar-title"]')?.textContent`);

// The screen position of window `name` (frameless: the page starts there).
async function origin(pell, name) {
  const id = (await xdotool('search', '--all', '--onlyvisible', '--pid', String(pell.programPid), '--name', `^${name}$`))
    .split('\n')[0];
  const geometry = await xdotool('getwindowgeometry', '--shell', id);
  const value = (key) => Number(new RegExp(`${key}=(-?\\d+)`).exec(geometry)[1]);
  return { x: value('X'), y: value('Y') };
}

const OVERVIEW = 'Pell 待办总览';

async function cell(pell, date) {
  return waitFor(
    async () => (await pell.driver.findElements(By.css(`[data-testid="calendar-day"][data-date="${date}"]`)))[0],
    { what: `the cell of ${date}` },
  );
}

// Presses the real pointer on one element and releases it on another, moving in steps.
async function pointerDrag(pell, from, to, { steps = 10 } = {}) {
  const at = await origin(pell, OVERVIEW);
  const a = await from.getRect();
  const b = await to.getRect();
  const start = { x: at.x + a.x + a.width / 2, y: at.y + a.y + Math.min(a.height / 2, 12) };
  const end = { x: at.x + b.x + b.width / 2, y: at.y + b.y + b.height - 8 };
  const point = (f) => [String(Math.round(start.x + (end.x - start.x) * f)), String(Math.round(start.y + (end.y - start.y) * f))];
  await xdotool('mousemove', ...point(0));
  await xdotool('mousedown', '1');
  for (let step = 1; step <= steps; step++) {
    await xdotool('mousemove', ...point(step / steps));
    await sleep(40);
  }
  await sleep(300);
  await xdotool('mouseup', '1');
}

async function clickMenu(pell, testid) {
  const item = await waitFor(async () => (await pell.driver.findElements(By.css(`[data-testid="${testid}"]`)))[0], {
    what: `the menu entry ${testid}`,
  });
  await item.click();
}

describe('the overview calendar', () => {
  const home = makeHome();
  let pell;
  let watcher;
  before(async () => {
    watcher = await startWatcher();
    pell = await openMain({ home, tour: true });
  });
  after(async () => {
    await pell?.stop();
    await watcher?.stop();
    rmSync(home.HOME, { recursive: true, force: true });
  });

  test('opens from the title bar and shows a to-do on its day', async () => {
    await typeTodo(pell, '写周报');
    await pell.driver.findElement(By.css('button[title="总览"]')).click();
    await pell.switchTo('overview');
    await waitFor(() => pell.script('return !!document.querySelector(\'[data-testid="calendar-grid"]\')'), {
      what: 'the calendar',
    });
    const now = new Date();
    assert.equal(await calendarTitle(pell), `${now.getFullYear()}年${now.getMonth() + 1}月`);
    const rows = await pell.script(`return document.querySelectorAll('[data-testid="calendar-day"]').length / 7`);
    assert.ok(rows >= 4 && rows <= 6, `${rows} rows`);
    await eventually(() => cellTitles(pell, today.number), ['写周报'], "today's cell");
    assert.equal(
      await pell.script(`return document.querySelector('[data-date="${today.number}"] [data-testid="day-number"]').className.includes('bg-primary')`),
      true,
      'the today mark',
    );
  });

  test('a to-do added in the main window reaches the open calendar', async () => {
    await pell.switchTo('main');
    await typeTodo(pell, '买牛奶');
    await pell.switchTo('overview');
    await eventually(() => cellTitles(pell, today.number), ['写周报', '买牛奶'], 'the new to-do in the calendar');
  });

  test('a to-do dragged onto another day moves there, in the database and in the main list', async () => {
    const item = await waitFor(
      async () =>
        (await pell.driver.findElements(By.css(`[data-date="${today.number}"] [data-testid="calendar-todo"]`)))[1],
      { what: 'the second to-do of today' },
    );
    await pointerDrag(pell, item, await cell(pell, other.number));
    await eventually(() => cellTitles(pell, other.number), ['买牛奶'], 'the to-do on the other day');
    await eventually(() => cellTitles(pell, today.number), ['写周报'], 'only the first left today');
    await eventually(() => sql(pell, "SELECT date FROM todos WHERE title = '买牛奶'"), [{ date: other.number }], 'stored');
    await pell.switchTo('main');
    await eventually(() => titles(pell), ['写周报'], 'the main list without it');
    await pell.switchTo('overview');
  });

  test('a month comes on screen with its to-dos, and quick clicks move on from the month asked for last', async () => {
    const monthOn = (k) => {
      const first = new Date(new Date().getFullYear(), new Date().getMonth() + k, 1, 12);
      return { title: `${first.getFullYear()}年${first.getMonth() + 1}月`, tenth: first.getFullYear() * 10000 + (first.getMonth() + 1) * 100 + 10 };
    };
    const next = monthOn(1);
    await execute(pell, "INSERT INTO todos (id, title, completed, date, sort_order) VALUES ('next-month', '下月的事', 0, $1, 1)", [
      next.tenth,
    ]);
    // What every frame paints from the click on: the click is made at a frame's
    // start, so the page's answer to the month's select cannot come before that
    // frame is painted.
    const frames = await pell.driver.executeAsyncScript(
      `const [title, tenth, done] = arguments;
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const painted = () => ({
        title: document.querySelector('[data-testid="calendar-title"]').textContent,
        lines: document.querySelectorAll('[data-date="' + tenth + '"] [data-testid="calendar-todo"]').length,
      });
      (async () => {
        await frame();
        document.querySelector('button[title="下个月"]').click();
        for (let turn = 0; turn < 10; turn++) await Promise.resolve();
        const seen = [painted()];
        const until = performance.now() + 3000;
        while (performance.now() < until && !(seen.at(-1).title === title && seen.at(-1).lines === 1)) {
          await frame();
          seen.push(painted());
        }
        done(seen);
      })();`,
      next.title,
      String(next.tenth),
    );
    assert.deepEqual(frames.at(-1), { title: next.title, lines: 1 }, JSON.stringify(frames));
    assert.ok(
      frames.every((seen) => seen.title !== next.title || seen.lines === 1),
      `the month was painted before its to-dos: ${JSON.stringify(frames)}`,
    );
    // Two clicks in one go, before the first month's lists have come.
    await pell.script(`document.querySelector('button[title="下个月"]').click();
      document.querySelector('button[title="下个月"]').click();`);
    await eventually(() => calendarTitle(pell), monthOn(3).title, 'two months on');
    await sleep(500);
    assert.equal(await calendarTitle(pell), monthOn(3).title, 'and it stays there');
    await pell.script(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '回到本月').click()`);
    await eventually(() => calendarTitle(pell), monthOn(0).title, 'back to this month');
    await execute(pell, "DELETE FROM todos WHERE id = 'next-month'");
  });

  test('shows the official rest and working days of 2026 and no mark for a year without data', async () => {
    const jump = async (year, month) => {
      await pell.driver.findElement(By.css('button[title="跳转日期"]')).click();
      for (const [testid, text] of [
        ['jump-year', `${year} 年`],
        ['jump-month', `${month} 月`],
      ]) {
        await pell.driver.findElement(By.css(`[data-testid="${testid}"]`)).click();
        const option = await waitFor(
          async () => (await pell.driver.findElements(By.xpath(`//*[@role="option"][normalize-space()="${text}"]`)))[0],
          { what: `the option ${text}` },
        );
        await option.click();
      }
      await pell.driver.findElement(By.xpath('//button[normalize-space()="跳转"]')).click();
      await eventually(() => calendarTitle(pell), `${year}年${month}月`, `the month ${year}-${month}`);
    };
    await jump(2026, 10);
    assert.equal((await cellMarks(pell, 20260927)).mark, '休', 'a rest day of 中秋节 in the grid before October');
    assert.deepEqual(await cellMarks(pell, 20261001), { label: '国庆节', mark: '休' });
    assert.equal((await cellMarks(pell, 20261010)).mark, '班', 'the adjusted working day');
    assert.equal((await cellMarks(pell, 20261015)).mark, null);
    await jump(2027, 1);
    assert.deepEqual(await cellMarks(pell, 20270101), { label: '元旦', mark: null });
    await pell.driver.findElement(By.xpath('//button[normalize-space()="回到本月"]')).click();
    await eventually(() => cellTitles(pell, today.number), ['写周报'], 'back in this month');
  });

  test('imports two lines from the clipboard into three selected days', async () => {
    await recordToasts(pell);
    await putClipboard('读书\n跑步\n');
    const days = [day(-1), today, day(1)].map((d) => d.number);
    // Within the displayed month unless today is its first or last day.
    const from = await cell(pell, days[0]);
    const to = await cell(pell, days[2]);
    await pointerDrag(pell, from, to, { steps: 6 });
    await eventually(
      () => pell.script(`return [...document.querySelectorAll('[data-selected]')].map((n) => Number(n.dataset.date))`),
      days,
      'three days selected',
    );
    await pell.driver.findElement(By.css('[data-testid="batch-menu"]')).click();
    assert.equal(
      await pell.script(`return document.querySelector('[data-testid="batch-label"]').textContent.trim()`),
      '已选择 3 天，共 1 条待办',
    );
    await clickMenu(pell, 'batch-import');
    await clickMenu(pell, 'batch-import-clipboard');
    const message = await waitFor(
      () => pell.script(`return [...document.querySelectorAll('[role="alertdialog"], [role="dialog"]')].map((n) => n.textContent).join(' ')`),
      { what: 'the question' },
    );
    assert.match(message, /确定将 2 条待办导入到选中的 3 天中？/);
    await pell.driver.findElement(By.xpath('//button[normalize-space()="确定"]')).click();
    for (const date of days) {
      const expected = date === today.number ? ['写周报', '读书', '跑步'] : ['读书', '跑步'];
      await eventually(() => cellTitles(pell, date), expected, `the imported to-dos on ${date}`);
    }
    await eventually(async () => (await toasts(pell)).includes('已将 2 条待办导入！'), true, 'the toast');
    const stored = await sql(pell, "SELECT id, date, sort_order FROM todos WHERE title IN ('读书', '跑步') ORDER BY date, sort_order");
    assert.equal(stored.length, 6);
    assert.equal(new Set(stored.map((r) => r.id)).size, 6, 'distinct ids');
    assert.deepEqual(stored.map((r) => [r.date, r.sort_order]), [
      [days[0], 1], [days[0], 2], [days[1], 2], [days[1], 3], [days[2], 1], [days[2], 2],
    ]);
  });

  test('very many to-dos on one day and a very long title keep the grid in shape', async () => {
    const many = day(new Date().getDate() > 15 ? -5 : 5);
    const values = [];
    const rows = [];
    for (let i = 0; i < 300; i++) {
      rows.push(`($${3 * i + 1}, $${3 * i + 2}, 0, $${3 * i + 3}, ${i + 1})`);
      values.push(`m${String(i).padStart(4, '0')}`, `第${i + 1}件事`, many.number);
    }
    await execute(pell, `INSERT INTO todos (id, title, completed, date, sort_order) VALUES ${rows.join(', ')}`, values);
    const long = '很长的标题'.repeat(400);
    await execute(pell, 'INSERT INTO todos (id, title, completed, date, sort_order) VALUES ($1, $2, 0, $3, 99)', [
      'long', long, today.number,
    ]);
    // Another month and back reloads the grid.
    await pell.driver.findElement(By.css('button[title="下个月"]')).click();
    await pell.driver.findElement(By.css('button[title="上个月"]')).click();
    await eventually(async () => (await cellTitles(pell, many.number)).length, 300, 'the 300 to-dos of one day');
    const shape = await pell.script(`
      const cells = [...document.querySelectorAll('[data-testid="calendar-day"]')];
      const widths = cells.map((c) => Math.round(c.getBoundingClientRect().width));
      const longItem = [...document.querySelectorAll('[data-testid="calendar-todo"]')].find((n) => n.title.length > 1000);
      const cell = longItem.closest('[data-testid="calendar-day"]');
      const scroller = document.querySelector('[data-testid="calendar-grid"]').parentElement;
      return { count: cells.length, spread: Math.max(...widths) - Math.min(...widths),
               longFits: longItem.getBoundingClientRect().width <= cell.getBoundingClientRect().width + 1,
               scrolls: scroller.scrollHeight > scroller.clientHeight,
               gridWidth: Math.round(document.querySelector('[data-testid="calendar-grid"]').getBoundingClientRect().width),
               pageWidth: document.documentElement.clientWidth }`);
    assert.equal(shape.count % 7, 0);
    assert.ok(shape.spread <= 1, `columns of unequal width: ${JSON.stringify(shape)}`);
    assert.ok(shape.longFits, 'the long title stays inside its cell');
    assert.ok(shape.scrolls, 'the grid scrolls instead of stretching the window');
    assert.ok(shape.gridWidth <= shape.pageWidth, JSON.stringify(shape));
    await execute(pell, "DELETE FROM todos WHERE id = 'long' OR id LIKE 'm%'");
    await pell.driver.findElement(By.css('button[title="下个月"]')).click();
    await pell.driver.findElement(By.css('button[title="上个月"]')).click();
    await eventually(async () => (await cellTitles(pell, many.number)).length, 0, 'the extra rows gone');
  });

  test("跳转日期's year and month lists leave both fields and the 跳转 button free", async () => {
    // Boxes in the jump popover: its two fields, its 跳转 button and the open list.
    const boxes = () =>
      pell.script(`const box = (node) => {
          if (!node) return null;
          const r = node.getBoundingClientRect();
          return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        };
        const popover = document.querySelector('[data-testid="month-jump"]');
        return {
          window: { left: 0, top: 0, right: innerWidth, bottom: innerHeight },
          list: box(document.querySelector('[role="listbox"]')),
          'the year field': box(document.querySelector('[data-testid="jump-year"]')),
          'the month field': box(document.querySelector('[data-testid="jump-month"]')),
          'the 跳转 button': box([...(popover?.querySelectorAll('button') ?? [])].find((b) => b.textContent.trim() === '跳转')),
        };`);
    const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const shownMonth = await calendarTitle(pell);
    await pell.driver.findElement(By.css('button[title="跳转日期"]')).click();
    for (const [testid, count] of [['jump-year', 21], ['jump-month', 12]]) {
      await pell.driver.findElement(By.css(`[data-testid="${testid}"]`)).click();
      const { window, list, ...free } = await waitFor(async () => {
        const shown = await boxes();
        return shown.list && shown;
      }, { what: `the list of ${testid}` });
      assert.equal(await pell.script(`return document.querySelectorAll('[role="listbox"] [role="option"]').length`), count);
      assert.ok(list.left >= window.left && list.top >= window.top && list.right <= window.right && list.bottom <= window.bottom,
        `the list ${JSON.stringify(list)} leaves the window`);
      for (const [what, field] of Object.entries(free)) {
        assert.ok(field && !overlap(list, field), `${testid}: the list ${JSON.stringify(list)} covers ${what} ${JSON.stringify(field)}`);
      }
      if (testid === 'jump-year') {
        writeFileSync(join(process.env.PELL_E2E_SHOTS ?? home.HOME, 'overview-jump-years.png'),
          Buffer.from(await pell.driver.takeScreenshot(), 'base64'));
      }
      // The chosen entry again: the list closes and the choice stays.
      await pell.driver.findElement(By.css('[role="listbox"] [role="option"][aria-selected="true"]')).click();
      await waitFor(async () => !(await boxes()).list, { what: 'the list to close' });
    }
    await pell.driver.findElement(By.xpath('//*[@data-testid="month-jump"]//button[normalize-space()="跳转"]')).click();
    await waitFor(async () => !(await pell.script(`return !!document.querySelector('[data-testid="month-jump"]')`)), {
      what: 'the popover to close',
    });
    assert.equal(await calendarTitle(pell), shownMonth);
  });

  test('a screenshot of the overview shows its Chinese text', async () => {
    const png = Buffer.from(await pell.driver.takeScreenshot(), 'base64');
    const file = join(process.env.PELL_E2E_SHOTS ?? home.HOME, 'overview-window.png');
    writeFileSync(file, png);
    const image = decodePng(png);
    assert.deepEqual([image.width, image.height], [1000, 800]);
    const whole = ink(image);
    assert.ok(whole.colours > 20 && whole.differing > 20000, `a blank screenshot: ${JSON.stringify(whole)}`);
    const title = await pell.driver.findElement(By.css('[data-testid="calendar-title"]'));
    const drawn = ink(image, await title.getRect());
    assert.ok(drawn.differing > 100, `the month title is not drawn: ${JSON.stringify(drawn)}`);
  });

  test('opens again from the tray after its close button hid it', async () => {
    // Clicked from the page: WebDriver loses a window that hides under its own click.
    await pell.script(`document.querySelector('button[title="关闭"]').click()`);
    await pell.switchTo('main');
    await waitFor(async () => !(await pell.call('plugin:window|is_visible', { label: 'overview' })), { what: 'hidden' });
    await clickItem(await watcher.item(pell.programPid), '查看总览');
    await waitFor(() => pell.call('plugin:window|is_visible', { label: 'overview' }), { what: 'the overview shown by the tray' });
  });
});

describe("the overview's weeks", () => {
  let pell;
  before(async () => {
    pell = await openMain({ tour: true });
    await pell.driver.findElement(By.css('button[title="总览"]')).click();
    await pell.switchTo('overview');
    await waitFor(() => pell.script('return !!document.querySelector(\'[data-testid="calendar-grid"]\')'), {
      what: 'the calendar',
    });
  });
  after(() => pell?.stop());

  // The height of each week row, top to bottom, and of the day holding the list.
  const weekHeights = (date) =>
    pell.script(`
      const rows = new Map();
      for (const cell of document.querySelectorAll('[data-testid="calendar-day"]')) {
        const box = cell.getBoundingClientRect();
        rows.set(Math.round(box.top + document.querySelector('[data-testid="calendar-grid"]').parentElement.scrollTop), box.height);
      }
      const busy = document.querySelector('[data-testid="calendar-day"][data-date="' + arguments[0] + '"]').getBoundingClientRect();
      return { weeks: [...rows.entries()].sort((a, b) => a[0] - b[0]).map(([, h]) => h), busy: busy.height };`,
      String(date),
    );
  const reloadMonth = async () => {
    await pell.driver.findElement(By.css('button[title="下个月"]')).click();
    await pell.driver.findElement(By.css('button[title="上个月"]')).click();
  };

  test('a day with a long list grows its own week only; the others keep their share', async () => {
    const empty = await weekHeights(today.number);
    assert.ok(empty.weeks.length >= 4 && empty.weeks.length <= 6, JSON.stringify(empty));
    for (const count of [12, 300]) {
      const values = [];
      const rows = [];
      for (let i = 0; i < count; i++) {
        rows.push(`($${3 * i + 1}, $${3 * i + 2}, 0, $${3 * i + 3}, ${i + 1})`);
        values.push(`w${i}`, `第${i + 1}件`, today.number);
      }
      await execute(pell, `INSERT INTO todos (id, title, completed, date, sort_order) VALUES ${rows.join(', ')}`, values);
      await reloadMonth();
      await eventually(async () => (await cellTitles(pell, today.number)).length, count, `the ${count} to-dos of today`);
      const busy = await weekHeights(today.number);
      const own = busy.weeks.findIndex((height) => Math.abs(height - busy.busy) < 1);
      assert.ok(busy.busy >= count * 24, `${count}: the busy day shows its whole list: ${JSON.stringify(busy)}`);
      busy.weeks.forEach((height, week) => {
        if (week !== own) assert.ok(height <= empty.weeks[week] + 1, `${count}: week ${week} grew: ${JSON.stringify({ empty, busy })}`);
      });
      await execute(pell, "DELETE FROM todos WHERE id LIKE 'w%'");
      await reloadMonth();
      await eventually(async () => (await cellTitles(pell, today.number)).length, 0, 'the list removed');
    }
  });
});
