// What the main window shows against what stands behind it, with real clicks in
// the real program: the pin against the window's always-on-top state as the
// window manager records it, from a fresh install on; the round 今 button and the
// last row's buttons; and the tour, which names only what this build shows.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { waitFor } from './harness.js';
import { shownWindowOf } from './page_desktop.js';
import { storedSetting } from './settings_helpers.js';
import { choose, day, element, execute, openMain, showDay, sql } from './todo_helpers.js';
import { page } from './ui_helpers.js';
import { startWindowManager } from './user_start.js';

const x11 = (command, ...args) => execFileSync(command, args, { encoding: 'utf8' });
const mainWindowId = (pell) => waitFor(() => shownWindowOf(pell.programPid, 'main'), { what: 'the main X window' });
const keptAbove = (id) => x11('xprop', '-id', id, '_NET_WM_STATE').includes('_NET_WM_STATE_ABOVE');

describe('the pin of a fresh install', () => {
  let wm;
  let pell;
  before(async () => {
    wm = await startWindowManager();
    pell = await openMain();
  });
  after(async () => {
    await pell?.stop();
    await wm?.stop();
  });

  const pin = () => element(pell, 'button[title="置顶"], button[title="取消置顶"]', 'the pin');
  // What is shown (the pin's tooltip), what is stored, and what the window is.
  const state = async (id) => ({
    tooltip: await (await pin()).getAttribute('title'),
    stored: (await storedSetting(pell, 'alwaysOnTop')) ?? null,
    above: keptAbove(id),
  });

  test('shows the window as it is from the first start, and each click changes both', async () => {
    const id = await mainWindowId(pell);
    await waitFor(async () => !(await state(id)).above, { what: 'the window no longer kept above' }).catch(() => {});
    assert.deepEqual(await state(id), { tooltip: '置顶', stored: null, above: false }, 'a fresh install is not pinned');
    assert.equal(await pell.call('plugin:window|is_always_on_top', { label: 'main' }), false);

    for (const [stored, tooltip, above] of [
      ['true', '取消置顶', true],
      ['false', '置顶', false],
      ['true', '取消置顶', true],
    ]) {
      await pell.driver.actions().move({ origin: await pin() }).click().perform();
      await waitFor(async () => (await state(id)).above === above && (await state(id)).stored === stored, {
        what: `the pin ${stored}`,
      }).catch(() => {});
      assert.deepEqual(await state(id), { tooltip, stored, above });
    }
  });
});

describe('the round 今 button over the list', () => {
  let pell;
  before(async () => (pell = await openMain()));
  after(async () => pell?.stop());

  test("leaves the last row's buttons to their clicks on another day, scrolled to the bottom", async () => {
    const other = day(2);
    // More rows than the list shows at once.
    for (let i = 1; i <= 25; i++) {
      await execute(pell, 'INSERT INTO todos (id, title, completed, date, sort_order) VALUES ($1, $2, 0, $3, $4)', [
        `row-${i}`,
        `第${i}条`,
        other.number,
        i,
      ]);
    }
    await showDay(pell, other);
    await element(pell, '[data-testid="to-today"]', 'the 今 button');
    await waitFor(async () => (await pell.script('return document.querySelectorAll(\'[data-testid="todo-row"]\').length')) === 25, {
      what: 'the day drawn',
    });
    await pell.script(`const box = document.querySelector('#todo-list > div'); box.scrollTop = box.scrollHeight`);
    await waitFor(
      () => pell.script(`const box = document.querySelector('#todo-list > div');
        return box.scrollTop + box.clientHeight >= box.scrollHeight - 1`),
      { what: 'the list scrolled to its bottom' },
    );

    // The pointer where a person would put it: the middle of the row, then of its button.
    const centre = (css, title) =>
      pell.script(
        `const row = [...document.querySelectorAll('[data-testid="todo-row"]')]
           .find((r) => r.querySelector('[data-testid="todo-title"]')?.textContent === arguments[1]);
         const target = arguments[0] ? row?.querySelector(arguments[0]) : row;
         if (!target) return null;
         const r = target.getBoundingClientRect();
         return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }`,
        css,
        title,
      );
    // A hand coming to rest: the page hears the pointer enter on its second move.
    const pointAt = async (point) => {
      await pell.driver.actions().move({ x: point.x - 2, y: point.y }).perform();
      await pell.driver.actions().move({ x: point.x, y: point.y }).perform();
    };
    await pointAt(await centre(null, '第25条'));
    for (const testid of ['edit-button', 'delete-button']) {
      const point = await waitFor(() => centre(`[data-testid="${testid}"]`, '第25条'), { what: `the ${testid}` });
      const onTop = await pell.script(
        `const hit = document.elementFromPoint(arguments[0], arguments[1]);
         return hit?.closest('[data-testid]')?.dataset.testid ?? hit?.outerHTML.slice(0, 80) ?? 'nothing'`,
        point.x,
        point.y,
      );
      assert.equal(onTop, testid, `what lies over the last row's ${testid}`);
    }
    // The delete button takes two clicks (the first arms it).
    const remove = await centre('[data-testid="delete-button"]', '第25条');
    await pointAt(remove);
    await pell.driver.actions().click().perform();
    await pell.driver.actions().click().perform();
    await waitFor(async () => (await sql(pell, "SELECT id FROM todos WHERE id = 'row-25'")).length === 0, {
      what: 'the last row deleted',
    });
    assert.equal(await page(pell, `(p) => p.calendarStore().currentDate`), other.value, 'the day stays chosen');
    assert.equal((await sql(pell, 'SELECT id FROM todos WHERE date = $1', [other.number])).length, 24);
  });
});

describe('the first-run tour', () => {
  let pell;
  before(async () => (pell = await openMain({ tour: false })));
  after(async () => pell?.stop());

  test('names 关于 > 意见反馈 only where 关于 shows it', async () => {
    await element(pell, '.driver-popover', 'the tour');
    let last = '';
    for (let i = 0; i < 10; i++) {
      await element(pell, '.driver-popover-description', 'a tour step');
      last = await pell.script(`return document.querySelector('.driver-popover-description').textContent.trim()`);
      const done = await pell.script(`return document.querySelector('.driver-popover-next-btn')?.textContent.trim() === '完成'`);
      await (await element(pell, '.driver-popover-next-btn')).click();
      if (done) break;
    }
    await waitFor(async () => (await pell.driver.findElements(By.css('.driver-popover'))).length === 0, {
      what: 'the tour to end',
    });
    assert.equal(await storedSetting(pell, 'guideCompleted'), 'true');

    await choose(pell, null, 'about');
    const dialog = await element(pell, '[data-testid="about-dialog"]', 'the About dialog');
    const buttons = await pell.script(
      `return [...arguments[0].querySelectorAll('button')].map((b) => b.textContent.trim())`,
      dialog,
    );
    assert.equal(last.includes('意见反馈'), buttons.includes('意见反馈'), `the last step said: ${last}; 关于 shows ${buttons}`);
    assert.ok(last.length > 0, 'the last step says something');
  });
});
