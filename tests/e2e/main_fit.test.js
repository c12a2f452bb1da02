// What fits and what answers at the main window's default size, in the real
// program: the popovers of the lowest row keep every part in the window, the
// edit dialog's text areas grow with their text, one Escape closes one layer,
// and an empty title keeps its height and takes a click.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { sleep, waitFor } from './harness.js';
import { clickText, day, eventually, execute, openMain, rowOf, sql, titles } from './todo_helpers.js';

const today = day(0);
const ROWS = Array.from({ length: 16 }, (_, i) => `事项${i + 1}`);
const REM = 16;

const shot = async (pell, name) =>
  writeFileSync(join(process.env.PELL_E2E_SHOTS ?? pell.home.HOME, name), Buffer.from(await pell.driver.takeScreenshot(), 'base64'));

// The box of the first element matching `selector`, the window's size, and whether
// the element is what a click at its centre reaches.
const box = (pell, selector) =>
  pell.script(
    `const e = document.querySelector(arguments[0]);
     if (!e) return null;
     const r = e.getBoundingClientRect();
     const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
     return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, height: r.height,
              w: innerWidth, h: innerHeight, reached: !!hit && (hit === e || e.contains(hit)) };`,
    selector,
  );

// Marks the element that `find` (page code answering an element) answers, so
// that `box` can measure it; false when there is none.
const mark = (pell, name, find) =>
  pell.script(`document.querySelectorAll('[data-e2e="${name}"]').forEach((e) => delete e.dataset.e2e);
    const e = (${find})(); if (!e) return false; e.dataset.e2e = '${name}'; return true;`);

const CALENDAR = `() => document.querySelector('[data-reka-calendar-cell-trigger]')?.closest('[role="dialog"]')`;
const HOUR_LIST = `() => document.querySelector('input[placeholder="时"] + div')`;

const inWindow = (r) => r.top >= 0 && r.left >= 0 && r.bottom <= r.h + 0.5 && r.right <= r.w + 0.5;

// The open layers over the list, bottom to top.
const layers = (pell) =>
  pell.script(`const has = (css) => !!document.querySelector(css);
    return {
      editor: has('[data-testid="todo-editor"]'),
      repeat: has('[data-testid="plan-popover"]'),
      calendar: has('[data-reka-calendar-cell-trigger]'),
      confirm: [...document.querySelectorAll('[role="dialog"]')].some((d) => d.textContent.includes('取消重复会删除')),
    };`);

// Scrolls the list to its end and answers the title of the lowest row shown whole.
async function lowestRow(pell) {
  const title = await pell.script(`const rows = [...document.querySelectorAll('[data-testid="todo-row"]')];
    let scroller = rows[0].parentElement;
    while (getComputedStyle(scroller).overflowY !== 'auto') scroller = scroller.parentElement;
    scroller.scrollTop = scroller.scrollHeight;
    const bottom = scroller.getBoundingClientRect().bottom;
    const shown = rows.filter((row) => row.getBoundingClientRect().bottom <= bottom + 0.5);
    return shown.at(-1).querySelector('[data-testid="todo-title"]').textContent;`);
  await sleep(300); // the rows scrolled in are laid out on the next frames
  return title;
}

const escape = (pell) => pell.driver.actions().sendKeys(Key.ESCAPE).perform();
const visible = (pell) => pell.call('plugin:window|is_visible', { label: 'main' });

// Hovers the row titled `title` (its buttons show only then) and answers its button
// `testid`; the pointer's move is retried while rows just scrolled in settle.
async function rowButton(pell, title, testid) {
  const row = await rowOf(pell, title);
  await pell.script('arguments[0].scrollIntoView({ block: "nearest" })', row);
  return waitFor(
    async () => {
      await pell.driver.actions().move({ origin: row }).perform();
      return (await row.findElements(By.css(`[data-testid="${testid}"]`)))[0];
    },
    { what: `the ${testid} of "${title}"` },
  );
}

async function openEditor(pell, title) {
  // The driver's pointer may rest where it last hovered a row that a dialog covered since.
  await pell.driver.actions().move({ x: 2, y: 2 }).perform();
  await (await rowButton(pell, title, 'edit-button')).click();
  await waitFor(() => pell.driver.findElement(By.css('[data-testid="todo-editor"]')), { what: 'the edit dialog' });
}

async function openRepeat(pell) {
  await pell.driver.findElement(By.css('[data-testid="plan-button"]')).click();
  await waitFor(() => pell.driver.findElement(By.css('[data-testid="plan-popover"]')), { what: 'the repeat popover' });
}

// Escapes until no layer is left, so that a failed case leaves none to the next.
async function closeAll(pell) {
  for (let i = 0; i < 4 && Object.values(await layers(pell)).some(Boolean); i++) {
    await escape(pell);
    await sleep(200);
  }
}

describe('the main window at its default size, on its lowest row', () => {
  let pell;
  before(async () => {
    pell = await openMain();
    const insert = 'INSERT INTO todos (id, title, completed, date, sort_order) VALUES ($1, $2, 0, $3, $4)';
    // The second row's title is empty, as Enter on the last row leaves one.
    const seeded = [ROWS[0], '', ...ROWS.slice(1)];
    for (const [index, title] of seeded.entries()) {
      await execute(pell, insert, [`fit${String(index).padStart(2, '0')}`, title, today.number, index + 1]);
    }
    await pell.call('plugin:event|emit', { event: 'todos-postponed', payload: null });
    await eventually(async () => (await titles(pell)).length, seeded.length, 'the seeded list');
    const size = await pell.script('return [innerWidth, innerHeight]');
    assert.deepEqual(size, [448, 600], 'the default window size');
  });
  after(async () => pell?.stop());

  test('an empty title is one line high, and a click on it starts editing', async () => {
    const emptyTitle = () =>
      pell.script(`const row = [...document.querySelectorAll('[data-testid="todo-row"]')][1];
        const title = row.querySelector('[data-testid="todo-title"]');
        title.dataset.e2eEmpty = ''; return title.textContent;`);
    assert.equal(await emptyTitle(), '');
    const title = await box(pell, '[data-e2e-empty]');
    assert.ok(title.height >= 1.25 * REM - 0.5, `the empty title is ${title.height} px high`);
    assert.ok(title.reached, 'a click at the title reaches it');
    await pell.driver.actions().move({ origin: pell.driver.findElement(By.css('[data-e2e-empty]')) }).click().perform();
    const active = await waitFor(
      async () => {
        const element = await pell.driver.switchTo().activeElement();
        return (await element.getAttribute('data-testid')) === 'todo-title-input' && element;
      },
      { what: 'the empty title to take the focus for editing' },
    );
    await active.sendKeys('空行补上');
    await eventually(() => sql(pell, "SELECT title FROM todos WHERE id = 'fit01'"), [{ title: '空行补上' }], 'the typed title stored');
    await active.sendKeys(Key.ESCAPE);
    assert.equal(await visible(pell), true);
  });

  test("the reminder popover's hour list stays in the window, every hour reachable", async () => {
    const lowest = await lowestRow(pell);
    // The alarm button slides in while the pointer is over the row's buttons.
    const edit = await rowButton(pell, lowest, 'edit-button');
    await waitFor(() => pell.driver.actions().move({ origin: edit }).perform().then(() => true), { what: 'the pointer on the buttons' });
    const alarm = await waitFor(
      async () => (await pell.driver.findElements(By.xpath(`//*[@data-testid="todo-row"][.//*[@data-testid="todo-title" and text()="${lowest}"]]//*[@data-testid="reminder-button"]`)))[0],
      { what: 'the alarm button' },
    );
    await alarm.click();
    const hour = await waitFor(() => pell.driver.findElement(By.css('input[placeholder="时"]')), {
      what: 'the reminder popover',
    });
    await hour.click();
    await waitFor(() => mark(pell, 'hours', HOUR_LIST), { what: 'the hour list' });
    const list = await box(pell, '[data-e2e="hours"]');
    assert.ok(inWindow(list), `the hour list ${JSON.stringify(list)} leaves the window`);
    // Both ends of the list are reached with its own scrolling and take a click.
    for (const [scroll, entry] of [['0', '00'], ['1e6', '23']]) {
      const reached = await pell.script(
        `const list = document.querySelector('[data-e2e="hours"]');
         list.scrollTop = Number(arguments[0]);
         const item = [...list.children].find((c) => c.textContent.trim() === arguments[1]);
         const r = item.getBoundingClientRect();
         const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
         return r.top >= 0 && r.bottom <= innerHeight && (hit === item || item.contains(hit));`,
        scroll,
        entry,
      );
      assert.ok(reached, `the hour ${entry} can be reached`);
    }
    await pell.driver.findElement(By.xpath('//*[@data-e2e="hours"]/*[normalize-space()="23"]')).click();
    assert.equal(await hour.getAttribute('value'), '23');
    // One Escape closes the popover alone.
    await escape(pell);
    await waitFor(async () => (await pell.driver.findElements(By.css('input[placeholder="时"]'))).length === 0, {
      what: 'the popover to close',
    });
    assert.equal(await visible(pell), true, 'Escape closed the popover and left the window');
  });

  test("the repeat popover's start-date calendar stays in the window; Escape closes one layer at a time", async () => {
    await closeAll(pell);
    const lowest = await lowestRow(pell);
    await openEditor(pell, lowest);
    await openRepeat(pell);
    await clickText(pell, '每日');
    const repeat = await box(pell, '[data-testid="plan-popover"]');
    assert.ok(inWindow(repeat), `the repeat popover ${JSON.stringify(repeat)} leaves the window`);
    await shot(pell, 'repeat-popover-lowest-row.png');
    await pell.driver.findElement(By.css('[data-testid="plan-popover"] [data-testid="date-picker"]')).click();
    await waitFor(() => mark(pell, 'calendar', CALENDAR), { what: 'the calendar' });
    const calendar = await box(pell, '[data-e2e="calendar"]');
    assert.ok(inWindow(calendar), `the calendar ${JSON.stringify(calendar)} leaves the window`);
    const lastWeek = await pell.script(
      `const rows = document.querySelectorAll('[data-e2e="calendar"] tbody tr');
       return { weeks: rows.length, reached: [...rows].at(-1).querySelectorAll('[data-reka-calendar-cell-trigger]').length > 0 &&
         [...[...rows].at(-1).querySelectorAll('[data-reka-calendar-cell-trigger]')].every((cell) => {
           cell.scrollIntoView({ block: 'nearest' });
           const r = cell.getBoundingClientRect();
           const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
           return r.top >= 0 && r.bottom <= innerHeight && (hit === cell || cell.contains(hit));
         }) };`,
    );
    assert.deepEqual(lastWeek, { weeks: 6, reached: true }, 'every day of the sixth week can be reached');
    await shot(pell, 'repeat-calendar-lowest-row.png');

    const steps = [
      ['the calendar', { editor: true, repeat: true, calendar: false, confirm: false }],
      ['the repeat popover', { editor: true, repeat: false, calendar: false, confirm: false }],
      ['the editor', { editor: false, repeat: false, calendar: false, confirm: false }],
    ];
    for (const [what, left] of steps) {
      await escape(pell);
      await eventually(() => layers(pell), left, `one Escape closes ${what} alone`);
      assert.equal(await visible(pell), true, `the window stays after closing ${what}`);
    }
  });

  test('Escape on the 取消重复 confirmation closes it alone and keeps the repeat', async () => {
    await closeAll(pell);
    const lowest = await lowestRow(pell);
    await openEditor(pell, lowest);
    await openRepeat(pell);
    await clickText(pell, '每日');
    await pell.driver.findElement(By.css('[data-testid="plan-confirm"]')).click();
    const stored = () => sql(pell, 'SELECT repeat FROM todos WHERE title = $1', [lowest]);
    await eventually(stored, [{ repeat: 'daily' }], 'the daily repeat stored');
    await openRepeat(pell);
    await clickText(pell, '不重复');
    await pell.driver.findElement(By.css('[data-testid="plan-confirm"]')).click();
    await eventually(() => layers(pell), { editor: true, repeat: true, calendar: false, confirm: true }, 'the confirmation');
    const steps = [
      ['the confirmation', { editor: true, repeat: true, calendar: false, confirm: false }],
      ['the repeat popover', { editor: true, repeat: false, calendar: false, confirm: false }],
      ['the editor', { editor: false, repeat: false, calendar: false, confirm: false }],
    ];
    for (const [what, left] of steps) {
      await escape(pell);
      await eventually(() => layers(pell), left, `one Escape closes ${what} alone`);
    }
    assert.deepEqual(await stored(), [{ repeat: 'daily' }], 'the cancelled confirmation kept the repeat');
    assert.equal(await visible(pell), true);
  });

  test("the edit dialog's title grows from 2.35 to 5 rem and the description up to 20 rem", async () => {
    await closeAll(pell);
    await openEditor(pell, ROWS[0]);
    const title = await pell.driver.findElement(By.css('[data-testid="editor-title"]'));
    const description = await pell.driver.findElement(By.css('[data-testid="todo-editor"] textarea[placeholder="描述"]'));
    const area = (css) =>
      pell.script(`const a = document.querySelector(arguments[0]);
        return { height: a.getBoundingClientRect().height, scrolls: a.scrollHeight > a.clientHeight + 1 };`, css);
    const titleArea = () => area('[data-testid="editor-title"]');
    const descriptionArea = () => area('[data-testid="todo-editor"] textarea[placeholder="描述"]');

    // One line of text (20 px, 16 px of padding, 2 px of border) comes to 2.35 rem.
    const ONE_LINE = 38;
    await title.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    await waitFor(async () => Math.abs((await titleArea()).height - 2.35 * REM) <= 0.5, { what: 'the empty title at 2.35 rem' });
    // A long title typed at a machine's speed: two lines first, then 200 characters.
    await title.sendKeys('两行的标题'.repeat(6));
    const twoLines = (await titleArea()).height;
    assert.ok(twoLines >= ONE_LINE + 18 && twoLines < 5 * REM, `a 30-character title is ${twoLines} px high`);
    const long = '很长的标题文字'.repeat(29).slice(0, 170);
    await title.sendKeys(long);
    await eventually(titleArea, { height: 5 * REM, scrolls: true }, 'the 200-character title at 5 rem, scrolling');
    await eventually(() => sql(pell, "SELECT length(title) AS n FROM todos WHERE id = 'fit00'"), [{ n: 200 }], 'the title stored');
    await shot(pell, 'editor-200-character-title.png');

    // The description, line by line at a person's speed: each line makes it higher.
    await description.click();
    const heights = [(await descriptionArea()).height];
    for (let line = 1; line <= 5; line++) {
      await pell.driver.actions().sendKeys(String(line)).pause(200).sendKeys(Key.ENTER).perform();
      await sleep(200);
      heights.push((await descriptionArea()).height);
    }
    assert.equal(heights[0], 5 * REM, 'the empty description at 5 rem');
    assert.ok(heights.at(-1) > heights[0], `the description grows with its lines: ${heights}`);
    // Many lines at a machine's speed: it stops at 20 rem and scrolls.
    await description.sendKeys(Array.from({ length: 20 }, (_, i) => `第${i + 6}行`).join(Key.ENTER));
    await eventually(descriptionArea, { height: 20 * REM, scrolls: true }, 'the description at 20 rem, scrolling');
    const editor = await box(pell, '[data-testid="todo-editor"]');
    assert.ok(inWindow(editor), `the grown dialog ${JSON.stringify(editor)} leaves the window`);
    await escape(pell);
    await eventually(() => layers(pell), { editor: false, repeat: false, calendar: false, confirm: false }, 'the editor to close');
  });
});
