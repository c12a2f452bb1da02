// How an edit ends, with real keys and clicks in the real program: Escape in a
// shortcut field cancels the capture and keeps the stored shortcut (Backspace
// still clears it), and an empty row that the list opened by itself goes again
// when the focus leaves it untouched, as it does on Enter or Escape; each step
// compares what is shown with the stored rows and settings.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { waitFor } from './harness.js';
import { xdotool } from './page_desktop.js';
import { openSettings, rowControl, showTab, storedSetting } from './settings_helpers.js';
import { counters, day, eventually, openMain, rowOf, sql, typeTodo } from './todo_helpers.js';

const isRegistered = (pell, shortcut) => pell.call('plugin:global-shortcut|is_registered', { shortcut });
const windowLabels = (pell) => pell.call('plugin:window|get_all_windows');
const hasFocus = (pell, element) => pell.script('return document.activeElement === arguments[0]', element);

describe('Escape in a shortcut field', () => {
  let pell;
  before(async () => (pell = await openMain()));
  after(async () => pell?.stop());

  test('keeps the stored shortcut and ends the capture; the next Escape closes the window; Backspace clears', async () => {
    await openSettings(pell);
    await showTab(pell, 'mini');
    const field = await rowControl(pell, 'miniWindowShortcut', '[data-testid="shortcut-input"]');
    // Real key presses on the focused field.
    const press = async (keys) => {
      await pell.call('plugin:window|set_focus', { label: 'setting' });
      await field.click();
      await waitFor(() => hasFocus(pell, field), { what: 'the field focused' });
      await xdotool('key', '--clearmodifiers', keys);
    };
    await press('ctrl+alt+j');
    await eventually(() => storedSetting(pell, 'shortcuts.miniWindow'), 'Ctrl+Alt+J', 'the recorded shortcut');
    await waitFor(() => isRegistered(pell, 'Ctrl+Alt+J'), { what: 'the shortcut registered' });

    await press('Escape');
    await waitFor(async () => !(await hasFocus(pell, field)), {
      what: 'the field to let the focus go',
    });
    assert.equal(await field.getText(), 'Ctrl+Alt+J', 'the field still shows the shortcut');
    assert.equal(await storedSetting(pell, 'shortcuts.miniWindow'), 'Ctrl+Alt+J', 'the stored shortcut stays');
    assert.equal(await isRegistered(pell, 'Ctrl+Alt+J'), true, 'the global shortcut stays');
    assert.ok((await windowLabels(pell)).includes('setting'), 'the first Escape leaves the window open');

    // A press with a modifier is a shortcut like any other: Ctrl+Escape is recorded.
    await press('ctrl+Escape');
    await eventually(() => storedSetting(pell, 'shortcuts.miniWindow'), 'Ctrl+Esc', 'Ctrl+Escape recorded');
    await press('BackSpace');
    await eventually(() => storedSetting(pell, 'shortcuts.miniWindow'), '', 'Backspace clears');
    await eventually(() => field.getText(), '按下组合键设置', 'the field shows no shortcut');
    await press('ctrl+alt+j');
    await eventually(() => storedSetting(pell, 'shortcuts.miniWindow'), 'Ctrl+Alt+J', 'recorded again');
    await press('Delete');
    await eventually(() => storedSetting(pell, 'shortcuts.miniWindow'), '', 'Delete clears');
    // The next press must reach the field, not a grab of the old shortcut.
    await waitFor(async () => !(await isRegistered(pell, 'Ctrl+Alt+J')), { what: 'the cleared shortcut released' });

    // Escape outside the field closes the window as before.
    await press('ctrl+alt+j');
    await eventually(() => storedSetting(pell, 'shortcuts.miniWindow'), 'Ctrl+Alt+J', 'recorded once more');
    await press('Escape');
    await xdotool('key', 'Escape');
    await pell.switchTo('main');
    await waitFor(async () => !(await windowLabels(pell)).includes('setting'), { what: 'the window closed by Escape' });
    assert.equal(await storedSetting(pell, 'shortcuts.miniWindow'), 'Ctrl+Alt+J');
  });
});

describe('an empty row the list opened', () => {
  let pell;
  before(async () => (pell = await openMain()));
  after(async () => pell?.stop());

  const today = day(0);
  const stored = () =>
    sql(pell, 'SELECT title, parent_id IS NOT NULL AS child FROM todos WHERE date = $1 ORDER BY parent_id IS NOT NULL, sort_order', [
      today.number,
    ]);
  const focusedInput = () =>
    waitFor(
      async () => {
        const active = await pell.driver.switchTo().activeElement();
        return (await active.getAttribute('data-testid')) === 'todo-title-input' && active;
      },
      { what: 'a focused title input' },
    );
  const childBadge = (title) =>
    pell.script(
      `const row = [...document.querySelectorAll('[data-testid="todo-row"]')]
         .find((r) => r.querySelector('[data-testid="todo-title"]')?.textContent === arguments[0]);
       return row?.querySelector('button[title="折叠"], button[title="展开"]')?.textContent.trim() ?? null`,
      title,
    );
  const shownChildTitles = () =>
    pell.script(`return [...document.querySelectorAll('[data-testid="todo-child-row"]')].map((row) => {
      const input = row.querySelector('[data-testid="todo-title-input"]');
      return input ? input.value : row.querySelector('[data-testid="todo-title"]').textContent })`);
  // A click on a part of the window that takes no focus of its own.
  const clickElsewhere = async () =>
    pell.driver.actions().move({ origin: await pell.driver.findElement(By.css('[data-testid="today-count"]')) }).click().perform();

  test('goes when the focus leaves it untouched, a sub-to-do and a top-level row alike', async () => {
    await typeTodo(pell, '父');
    // Shift+Enter in the title opens a sub-to-do; Escape on it, the last, opens an empty one.
    await (await (await rowOf(pell, '父')).findElement(By.css('[data-testid="todo-title"]'))).click();
    await (await focusedInput()).sendKeys(Key.chord(Key.SHIFT, Key.ENTER));
    const child = await focusedInput();
    await child.sendKeys('子一');
    await eventually(stored, [{ title: '父', child: 0 }, { title: '子一', child: 1 }], 'the sub-to-do stored');
    await child.sendKeys(Key.ESCAPE);
    await focusedInput();
    await eventually(
      stored,
      [{ title: '父', child: 0 }, { title: '子一', child: 1 }, { title: '', child: 1 }],
      'the empty sub-to-do opened',
    );
    assert.equal(await childBadge('父'), '0/2');

    await clickElsewhere();
    await eventually(stored, [{ title: '父', child: 0 }, { title: '子一', child: 1 }], 'the empty sub-to-do gone');
    await eventually(shownChildTitles, ['子一'], 'the shown sub-to-dos');
    assert.equal(await childBadge('父'), '0/1');

    // Enter on the last top-level row opens an empty one below it; a click elsewhere drops it.
    await (await (await rowOf(pell, '父')).findElement(By.css('[data-testid="todo-title"]'))).click();
    await (await focusedInput()).sendKeys(Key.ENTER);
    await focusedInput();
    await eventually(
      stored,
      [{ title: '父', child: 0 }, { title: '', child: 0 }, { title: '子一', child: 1 }],
      'the empty top-level row opened',
    );
    await clickElsewhere();
    await eventually(stored, [{ title: '父', child: 0 }, { title: '子一', child: 1 }], 'the empty top-level row gone');
    await eventually(() => counters(pell), { today: '今 2', total: '总 2' }, 'the counters count what is stored');
  });

  test('stays once typed into, even when emptied again', async () => {
    await (await (await rowOf(pell, '父')).findElement(By.css('[data-testid="todo-title"]'))).click();
    await (await focusedInput()).sendKeys(Key.ENTER);
    const input = await focusedInput();
    await input.sendKeys('x');
    await eventually(async () => (await stored()).length, 3, 'the typed row stored');
    await input.sendKeys(Key.BACK_SPACE);
    await waitFor(async () => (await input.getAttribute('value')) === '', { what: 'the title emptied' });
    await eventually(async () => (await stored()).map((r) => r.title), ['父', '', '子一'], 'the emptied row stored');
    await clickElsewhere();
    await waitFor(async () => (await pell.script('return document.querySelectorAll(\'[data-testid="todo-title-input"]\').length')) === 0, {
      what: 'the edit to end',
    });
    assert.deepEqual((await stored()).map((r) => r.title), ['父', '', '子一'], 'a row someone typed into is theirs to delete');
  });

  test("a press on its own edit button keeps it, for the dialog to fill", async () => {
    // The plus button takes the empty last row left above; Backspace removes it.
    const add = () => pell.driver.findElement(By.css('[data-testid="add-todo"]')).click();
    await add();
    await (await focusedInput()).sendKeys(Key.BACK_SPACE);
    await eventually(async () => (await stored()).map((r) => r.title), ['父', '子一'], 'the empty row removed');
    // Now the plus button opens a new empty row; the pointer goes to its edit button.
    await add();
    await focusedInput();
    await eventually(async () => (await stored()).map((r) => r.title), ['父', '', '子一'], 'the new row stored');
    const row = await pell.script(`return document.activeElement.closest('[data-testid="todo-row"]')`);
    await pell.driver.actions().move({ origin: row }).perform();
    await pell.driver.actions().move({ origin: row, x: 2 }).perform();
    const edit = await waitFor(async () => (await row.findElements(By.css('[data-testid="edit-button"]')))[0], {
      what: 'the new row\'s edit button',
    });
    await pell.driver.actions().move({ origin: edit }).click().perform();
    await waitFor(() => pell.script(`return !!document.querySelector('[role="dialog"]')`), { what: 'the edit dialog' });
    assert.deepEqual((await stored()).map((r) => r.title), ['父', '', '子一'], 'the row the dialog edits stays');
  });
});
