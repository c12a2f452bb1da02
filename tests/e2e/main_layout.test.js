// The main window at its default size in the real program: the week strip shows
// all seven days with the selected one in full, the edit dialog's colour mark
// reads on every swatch, the repeat popover leaves the date row free and keeps
// its controls in the window, and no text of the page is English, hidden
// labels of the date picker included.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { waitFor } from './harness.js';
import { clickText, eventually, openMain, rowButton, sql, typeTodo } from './todo_helpers.js';
import { latinTexts } from './ui_helpers.js';

// Every tab's box against the strip's visible box and the window, in CSS pixels.
const stripLayout = (pell) =>
  pell.script(`
    const tabs = [...document.querySelectorAll('[data-testid="week-tab"]')];
    const strip = tabs[0].parentElement.getBoundingClientRect();
    const inside = (r) => r.left >= Math.max(strip.left, 0) - 0.5 && r.right <= Math.min(strip.right, innerWidth) + 0.5;
    return {
      width: innerWidth,
      days: tabs.map((tab) => tab.firstElementChild.textContent),
      cut: tabs.filter((tab) => !inside(tab.getBoundingClientRect())).map((tab) => tab.firstElementChild.textContent),
      selected: tabs.filter((tab) => tab.classList.contains('bg-primary')).map((tab) => ({
        day: tab.firstElementChild.textContent, shown: inside(tab.getBoundingClientRect()) })),
    };`);

const tab = (pell, day) => pell.driver.findElement(By.xpath(`//*[@data-testid="week-tab"][span[1]="${day}"]`));

// The contrast ratio between the check mark of the selected swatch and what lies
// behind it: colours resolved through a canvas, so any CSS colour form reads.
const checkContrast = (pell) =>
  pell.script(`
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    const rgba = (css) => {
      context.clearRect(0, 0, 1, 1);
      context.fillStyle = css;
      context.fillRect(0, 0, 1, 1);
      return [...context.getImageData(0, 0, 1, 1).data];
    };
    const behind = (node) => {
      for (; node; node = node.parentElement) {
        const colour = rgba(getComputedStyle(node).backgroundColor);
        if (colour[3] > 0) return colour;
      }
      return [255, 255, 255, 255];
    };
    const luminance = ([r, g, b]) => {
      const channel = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
    };
    const check = document.querySelector('[data-testid="color-check"]');
    const swatch = check.closest('[data-testid="color-swatch"]');
    const [a, b] = [luminance(rgba(getComputedStyle(check).color)), luminance(behind(swatch))];
    return { swatch: swatch.getAttribute('title'), ratio: (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05) };`);

const rect = (pell, selector) =>
  pell.script(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, w: innerWidth, h: innerHeight };`, selector);

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

async function openEditor(pell, title) {
  // A failed test before this one may have left the dialog open.
  const editorOpen = async () => (await pell.driver.findElements(By.css('[data-testid="todo-editor"]'))).length > 0;
  if (await editorOpen()) {
    await pell.driver.actions().sendKeys('\uE00C').perform();
    await waitFor(async () => !(await editorOpen()), { what: 'the dialog left open to close' });
  }
  // The driver's pointer may still rest where it last hovered the row, which the
  // dialog has covered since: leave and come back so that the row sees it enter.
  await pell.driver.actions().move({ x: 2, y: 2 }).perform();
  await (await rowButton(pell, title, 'edit-button')).click();
  await waitFor(() => pell.driver.findElement(By.css('[data-testid="todo-editor"]')), { what: 'the edit dialog' });
}

async function closeEditor(pell) {
  await pell.driver.findElement(By.xpath('//*[@data-testid="todo-editor"]//button[normalize-space()="确定"]')).click();
  await waitFor(async () => (await pell.driver.findElements(By.css('[data-testid="todo-editor"]'))).length === 0, {
    what: 'the dialog to close',
  });
}

describe('the main window at its default size', () => {
  let pell;
  before(async () => {
    pell = await openMain();
  });
  after(async () => pell?.stop());

  test('the week strip shows all seven days, the selected one in full, through week moves and 今', async () => {
    const all = ['周一', '周二', '周三', '周四', '周五', '周六', '周日'];
    const fits = async (what, selected) => {
      // The selected tab follows the chosen day's rows, a frame after they are painted.
      if (selected) {
        const selection = async () => (await stripLayout(pell)).selected;
        await eventually(selection, [{ day: selected, shown: true }], `${what}: the selected tab`);
      }
      const layout = await stripLayout(pell);
      assert.equal(layout.width, 448, 'the default window width');
      assert.deepEqual(layout.days, all, what);
      assert.deepEqual(layout.cut, [], `${what}: tabs cut off`);
    };
    await fits('at start');
    await (await tab(pell, '周日')).click();
    await fits('Sunday chosen', '周日');
    await pell.driver.findElement(By.css('button[title="下一周"]')).click();
    await (await tab(pell, '周日')).click();
    await fits("next week's Sunday chosen", '周日');
    await pell.driver.findElement(By.css('button[title="下一周"]')).click();
    await (await tab(pell, '周一')).click();
    await pell.driver.findElement(By.css('[data-testid="to-today"]')).click();
    await waitFor(async () => (await pell.driver.findElements(By.css('[data-testid="to-today"]'))).length === 0, {
      what: '今 to go',
    });
    const today = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'][new Date().getDay()];
    await fits('back to today with 今', today);
  });

  test('the colour mark of the edit dialog reads on the "no colour" swatch, light and dark', async () => {
    await typeTodo(pell, '买牛奶');
    for (const mode of ['light', 'dark']) {
      await pell.script(`return window.__pellPage.settingStore().saveSetting({ mode: arguments[0] })`, mode);
      await waitFor(
        async () => (await pell.script('return document.documentElement.classList.contains("dark")')) === (mode === 'dark'),
        { what: `the ${mode} mode` },
      );
      await openEditor(pell, '买牛奶');
      const { swatch, ratio } = await checkContrast(pell);
      assert.equal(swatch, '无颜色');
      assert.ok(ratio >= 3, `${mode}: the mark's contrast on its swatch is ${ratio.toFixed(2)}, below 3`);
      await closeEditor(pell);
    }
    await pell.script(`return window.__pellPage.settingStore().saveSetting({ mode: 'light' })`);
  });

  test("the date picker's texts, hidden ones included, are Chinese", async () => {
    await openEditor(pell, '买牛奶');
    await pell.driver.findElement(By.css('[data-testid="todo-editor"] [data-testid="date-picker"]')).click();
    await waitFor(() => pell.script(`return !!document.querySelector('[data-reka-calendar-cell-trigger]')`), {
      what: 'the calendar',
    });
    assert.deepEqual(await latinTexts(pell), []);
    const labels = await pell.script(
      `return [...document.querySelectorAll('[role="application"], [aria-label]')].map((e) => e.getAttribute('aria-label'))`,
    );
    assert.ok(labels.includes('上个月') && labels.includes('下个月'), JSON.stringify(labels));
    // One Escape closes the calendar alone, the next the editor.
    const open = async (css) => (await pell.driver.findElements(By.css(css))).length > 0;
    await pell.driver.actions().sendKeys('\uE00C').perform();
    await waitFor(async () => !(await open('[data-reka-calendar-cell-trigger]')), { what: 'the calendar to close' });
    assert.equal(await open('[data-testid="todo-editor"]'), true, 'the editor stays under the closed calendar');
    await pell.driver.actions().sendKeys('\uE00C').perform();
    await waitFor(async () => !(await open('[data-testid="todo-editor"]')), { what: 'the editor to close' });
  });

  test('the repeat popover leaves the date row readable and keeps every control in the window', async () => {
    await openEditor(pell, '买牛奶');
    await pell.driver.findElement(By.css('[data-testid="plan-button"]')).click();
    await clickText(pell, '每月');
    const popover = await rect(pell, '[data-testid="plan-popover"]');
    const dateRow = await rect(pell, '[data-testid="todo-editor"] [data-testid="date-picker"]');
    assert.ok(!overlap(popover, dateRow), `the popover ${JSON.stringify(popover)} covers the date row ${JSON.stringify(dateRow)}`);
    assert.ok(popover.left >= 0 && popover.top >= 0 && popover.right <= popover.w && popover.bottom <= popover.h,
      `the popover ${JSON.stringify(popover)} leaves the window`);
    const dateText = await pell.driver.findElement(By.css('[data-testid="todo-editor"] [data-testid="date-picker"]')).getText();
    assert.match(dateText, /\d+年\d+月\d+日/);
    await pell.driver.findElement(By.xpath('//*[@data-testid="plan-popover"]//button[normalize-space()="31"]')).click();
    await pell.driver.findElement(By.css('[data-testid="plan-confirm"]')).click();
    await waitFor(async () => (await pell.driver.findElements(By.css('[data-testid="plan-popover"]'))).length === 0, {
      what: 'the popover to close',
    });
    await eventually(
      () => sql(pell, "SELECT repeat, repeat_days FROM todos WHERE title = '买牛奶'"),
      [{ repeat: 'monthly', repeat_days: ',30,' }],
      'the monthly repeat stored',
    );
    await closeEditor(pell);
  });
});
