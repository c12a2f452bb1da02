// The main window's list in the real program, driven from the keyboard and the
// mouse: adding and completing to-dos, the order kept across a restart, titles
// shown literally, and Chinese text rendered in a screenshot.
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, sleep, startPell, waitFor } from './harness.js';
import { decodePng, ink } from './png.js';

// The rows of the list as shown: title text, completion, and whether the title
// holds any element (markup must stay text).
const shownRows = (pell) =>
  pell.script(`return [...document.querySelectorAll('[data-testid="todo-row"]')].map((row) => {
    const title = row.querySelector('[data-testid="todo-title"]');
    const input = row.querySelector('[data-testid="todo-title-input"]');
    return {
      title: title ? title.textContent : input ? input.value : null,
      completed: !!title && title.classList.contains('line-through'),
      elements: title ? title.children.length : 0,
    };
  })`);

const titles = async (pell) => (await shownRows(pell)).map((row) => row.title);

// Starts the program on `home` and waits for its list; the first-run tour, when
// it shows, is clicked through with its own buttons.
async function open(home, { tour = false } = {}) {
  const pell = await startPell({ home });
  await waitFor(() => pell.call('plugin:window|is_visible', { label: 'main' }), { what: 'main to be shown' });
  await waitFor(() => pell.script(`return !!document.querySelector('[data-testid="add-todo"]')`), {
    what: 'the list',
  });
  if (tour) {
    await waitFor(() => pell.script(`return !!document.querySelector('.driver-popover')`), { what: 'the tour' });
    for (let i = 0; i < 20; i++) {
      const buttons = await pell.driver.findElements(By.css('.driver-popover-next-btn'));
      if (buttons.length === 0) break;
      await buttons[0].click().catch(() => {});
      await sleep(150);
    }
    await waitFor(async () => !(await pell.script(`return !!document.querySelector('.driver-popover')`)), {
      what: 'the tour to end',
    });
    const guide = () =>
      pell.call('plugin:sql|select', {
        db: 'sqlite:pell.db', query: "SELECT key, value FROM settings WHERE key = 'guideCompleted'", values: [],
      });
    await waitFor(async () => (await guide())[0]?.value === 'true', { what: 'the tour marked as seen' }).catch(
      async (error) => assert.deepEqual(await guide(), [{ key: 'guideCompleted', value: 'true' }], error.message),
    );
  }
  return pell;
}

// The focused title input, once the list has put the caret in a new row.
const focusedTitleInput = (pell) =>
  waitFor(
    async () => {
      const active = await pell.driver.switchTo().activeElement();
      return (await active.getAttribute('data-testid')) === 'todo-title-input' && active;
    },
    { what: 'a focused title input' },
  );

// Types `text` into the focused field. The driver's keys stop at the basic
// plane, so other characters (most emoji) go in as an input method would put them.
async function enterText(pell, field, text) {
  for (const run of text.match(/[\u{0}-\u{ffff}]+|[^\u{0}-\u{ffff}]+/gu) ?? []) {
    if (run.codePointAt(0) <= 0xffff) await field.sendKeys(run);
    else await pell.script(`document.execCommand('insertText', false, arguments[0])`, run);
  }
}

const fieldValue = (field) => field.getAttribute('value');

async function typeLastKeyAlone(pell, field, text) {
  const chars = [...text];
  await enterText(pell, field, chars.slice(0, -1).join(''));
  await sleep(400);
  await enterText(pell, field, chars.at(-1));
}

// Adds to-dos from the keyboard: the add button once, then each title ends
// with Enter, which opens the next row; Escape on the last empty row drops it.
// Each title's last key goes alone after a pause: a save per key, and saves of
// keys in quick succession can reach the database out of order.
async function typeTodos(pell, list, before = 0) {
  // Right after a start the window may still be settling: retry the click.
  await waitFor(async () => {
    await pell.driver.findElement(By.css('[data-testid="add-todo"]')).click();
    return true;
  }, { what: 'the add button to take a click' }).catch(async (error) => {
    const cover = await pell.script(`const b = document.querySelector('[data-testid="add-todo"]').getBoundingClientRect();
      const e = document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2);
      return JSON.stringify({ b, inner: [innerWidth, innerHeight], at: e && e.outerHTML.slice(0, 300), body: document.body.className });`);
    throw new Error(`${error.message}: ${cover}`);
  });
  for (const [index, title] of list.entries()) {
    const input = await focusedTitleInput(pell);
    await typeLastKeyAlone(pell, input, title);
    await waitFor(async () => (await fieldValue(input)) === title, { what: `"${title}" typed` }).catch(
      async (error) => assert.equal(await fieldValue(input), title, error.message),
    );
    await sleep(300);
    await input.sendKeys(Key.ENTER);
    await waitFor(async () => (await titles(pell)).length === before + index + 2, {
      what: `the row after "${title}"`,
    });
  }
  const last = await focusedTitleInput(pell);
  await last.sendKeys(Key.ESCAPE);
  await waitFor(async () => (await titles(pell)).length === before + list.length, { what: 'the empty row to go' });
}

// The stored top-level to-dos of the list in their order.
const stored = (pell) =>
  pell.call('plugin:sql|select', {
    db: 'sqlite:pell.db',
    query: 'SELECT title, completed FROM todos WHERE parent_id IS NULL ORDER BY completed, sort_order',
    values: [],
  });

describe('the main list', () => {
  const home = makeHome();
  let pell;
  after(async () => {
    await pell?.stop();
    rmSync(home.HOME, { recursive: true, force: true });
  });

  test('three to-dos typed in, one completed moves to the bottom, the order survives a restart', async () => {
    pell = await open(home, { tour: true });
    assert.deepEqual(await titles(pell), [], 'the database starts empty');
    await typeTodos(pell, ['first', 'second', 'third']);
    assert.deepEqual(await titles(pell), ['first', 'second', 'third']);
    await sleep(300);

    const checkbox = await pell.driver.findElement(By.css('[data-testid="todo-row"] [data-testid="todo-checkbox"]'));
    await checkbox.click();
    const expected = [
      { title: 'second', completed: false, elements: 0 },
      { title: 'third', completed: false, elements: 0 },
      { title: 'first', completed: true, elements: 0 },
    ];
    await waitFor(async () => JSON.stringify(await shownRows(pell)) === JSON.stringify(expected), {
      what: 'the completed to-do at the bottom',
    }).catch(async (error) => {
      assert.deepEqual(await shownRows(pell), expected, error.message);
    });
    await waitFor(async () => JSON.stringify((await stored(pell)).map((r) => r.title)) === '["second","third","first"]', {
      what: 'the stored order',
    }).catch(async (error) => assert.deepEqual(await stored(pell), [], error.message));
    await pell.stop();

    pell = await open(home);
    await waitFor(async () => (await titles(pell)).length === 3, { what: 'the list after the restart' });
    assert.deepEqual(await shownRows(pell), expected);
  });

  test('a screenshot of the main window shows its Chinese text', async () => {
    const list = ['准备周会材料', '给妈妈打电话'];
    await typeTodos(pell, list, 3);
    assert.deepEqual(await titles(pell), ['second', 'third', ...list, 'first']);
    const rows = await pell.driver.findElements(By.css('[data-testid="todo-title"]'));

    const window = Buffer.from(await pell.driver.takeScreenshot(), 'base64');
    const file = join(home.HOME, 'main-window.png');
    writeFileSync(file, window);
    const image = decodePng(window);
    assert.deepEqual([image.width, image.height], [448, 600]);
    const whole = ink(image);
    assert.ok(whole.colours > 20 && whole.differing > 5000, `a blank screenshot: ${JSON.stringify(whole)}`);

    // The Chinese title itself is drawn, not left blank.
    const drawn = ink(image, await rows[2].getRect());
    assert.ok(drawn.differing > 150, `the Chinese title is not drawn: ${JSON.stringify(drawn)}`);
  });

  test('titles with markup, emoji and a line break show literally and survive a restart', async () => {
    const typed = ['<b>x</b>', '<img src=x onerror="window.__hit=1">', 'emoji 🎉✅ 表情 👍'];
    await typeTodos(pell, typed, 5);

    // A line break goes in through the edit dialog's title field.
    const row = (await pell.driver.findElements(By.css('[data-testid="todo-row"]')))[0];
    await pell.driver.actions().move({ origin: row }).perform();
    await row.findElement(By.css('[data-testid="edit-button"]')).click();
    const field = await waitFor(async () => pell.driver.findElement(By.css('[data-testid="editor-title"]')), {
      what: 'the edit dialog',
    });
    await field.click();
    await field.sendKeys(Key.END, Key.ENTER);
    await typeLastKeyAlone(pell, field, 'line two');
    await waitFor(async () => (await field.getAttribute('value')) === 'second\nline two', { what: 'the line break' });
    await pell.driver.findElement(By.xpath('//button[normalize-space()="确定"]')).click();
    await waitFor(async () => !(await pell.script(`return !!document.querySelector('[data-testid="todo-editor"]')`)), {
      what: 'the dialog to close',
    });

    // The edited to-do goes to the end of the uncompleted ones.
    const expected = [
      'third',
      '准备周会材料',
      '给妈妈打电话',
      ...typed,
      'second\nline two',
      'first',
    ].map((title) => ({ title, completed: title === 'first', elements: 0 }));
    await waitFor(async () => JSON.stringify(await shownRows(pell)) === JSON.stringify(expected), {
      what: 'the titles as typed',
    }).catch(async (error) => assert.deepEqual(await shownRows(pell), expected, error.message));
    assert.equal(await pell.script('return window.__hit ?? null'), null, 'a title ran as markup');
    const want = JSON.stringify(expected.map((row) => row.title));
    await waitFor(async () => JSON.stringify((await stored(pell)).map((r) => r.title)) === want, {
      what: 'the stored titles',
    }).catch(async (error) => assert.deepEqual(await stored(pell), [], error.message));
    await pell.stop();

    pell = await open(home);
    await waitFor(async () => (await titles(pell)).length === expected.length, { what: 'the list after the restart' });
    assert.deepEqual(await shownRows(pell), expected);
    assert.equal(await pell.script('return window.__hit ?? null'), null, 'a title ran as markup');
  });
});
