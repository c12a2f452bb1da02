// Driving the main window's list in the real program: start-up past the first-run
// tour, adding to-dos from the keyboard, the week strip, the row buttons, the
// bottom bar, the stored rows and the X clipboard.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { isDeepStrictEqual } from 'node:util';
import { By, Key } from 'selenium-webdriver';
import { sleep, startPell, waitFor } from './harness.js';
import { startBus, xdotool } from './page_desktop.js';

// A day `offset` days from today: {value: "YYYY-MM-DD", number: YYYYMMDD}.
export function day(offset = 0) {
  const date = new Date();
  date.setHours(12, 0, 0, 0);
  date.setDate(date.getDate() + offset);
  const pad = (n) => String(n).padStart(2, '0');
  const value = `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
  return { value, number: Number(value.replaceAll('-', '')) };
}

export const sql = (pell, query, values = []) => pell.call('plugin:sql|select', { db: 'sqlite:pell.db', query, values });
export const execute = (pell, query, values = []) =>
  pell.call('plugin:sql|execute', { db: 'sqlite:pell.db', query, values });

// Waits until `probe` answers a value deep-equal to `expected`; on time-out the
// assertion shows the last value.
export async function eventually(probe, expected, what) {
  await waitFor(async () => isDeepStrictEqual(await probe(), expected), { what }).catch(async (error) =>
    assert.deepEqual(await probe(), expected, error.message),
  );
}

const present = (pell, selector) => pell.script('return !!document.querySelector(arguments[0])', selector);

// Clicks through the first-run tour with its own buttons, if it shows.
export async function passTour(pell) {
  const shown = await waitFor(() => present(pell, '.driver-popover'), { timeout: 5000, what: 'the tour' }).catch(
    () => false,
  );
  if (!shown) return;
  for (let i = 0; i < 20; i++) {
    const buttons = await pell.driver.findElements(By.css('.driver-popover-next-btn'));
    if (buttons.length === 0) break;
    await buttons[0].click().catch(() => {});
    await sleep(150);
  }
  await waitFor(async () => !(await present(pell, '.driver-popover')), { what: 'the tour to end' });
}

// Starts the program (on `home` when given; `binary` in place of PELL_BINARY)
// and waits for the main list.
export async function openMain({ home, env, tour = !home, binary } = {}) {
  const pell = await startPell({ home, env, binary });
  await waitFor(() => pell.call('plugin:window|is_visible', { label: 'main' }), { what: 'main to be shown' });
  await waitFor(() => present(pell, '[data-testid="add-todo"]'), { what: 'the list' });
  if (tour) await passTour(pell);
  return pell;
}

// The program on a session bus of its own with a notification daemon (dunst)
// whose Notify calls land in `bus.notifications`.
export async function openMainWithDaemon() {
  const bus = await startBus();
  await bus.startMonitor();
  await bus.startDunst();
  const pell = await openMain({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
  return { bus, pell };
}

// The shown top-level rows: title and completion.
export const shownRows = (pell) =>
  pell.script(`return [...document.querySelectorAll('[data-testid="todo-row"]')].map((row) => {
    const title = row.querySelector('[data-testid="todo-title"]');
    const input = row.querySelector('[data-testid="todo-title-input"]');
    return { title: title ? title.textContent : input ? input.value : null,
             completed: !!title && title.classList.contains('line-through') };
  })`);
export const titles = async (pell) => (await shownRows(pell)).map((row) => row.title);

async function focusedTitleInput(pell) {
  return waitFor(
    async () => {
      const active = await pell.driver.switchTo().activeElement();
      return (await active.getAttribute('data-testid')) === 'todo-title-input' && active;
    },
    { what: 'a focused title input' },
  );
}

// Adds one to-do at the end of the shown list from the keyboard: the add button,
// the title, Enter (which opens the next row), Escape on that empty row. The
// last key goes alone: each key saves, and quick saves may land out of order.
export async function typeTodo(pell, title) {
  const before = (await titles(pell)).length;
  await waitFor(async () => {
    await pell.driver.findElement(By.css('[data-testid="add-todo"]')).click();
    return true;
  }, { what: 'the add button to take a click' });
  const input = await focusedTitleInput(pell);
  const chars = [...title];
  if (chars.length > 1) {
    await input.sendKeys(chars.slice(0, -1).join(''));
    await sleep(300);
  }
  await input.sendKeys(chars.at(-1));
  await waitFor(async () => (await input.getAttribute('value')) === title, { what: `"${title}" typed` });
  await sleep(300);
  await input.sendKeys(Key.ENTER);
  await waitFor(async () => (await titles(pell)).length === before + 2, { what: `the row after "${title}"` });
  (await focusedTitleInput(pell)).sendKeys(Key.ESCAPE);
  await waitFor(async () => (await titles(pell)).length === before + 1, { what: 'the empty row to go' });
}

// The row element of the shown to-do titled `title`.
export async function rowOf(pell, title) {
  return waitFor(
    () =>
      pell.script(
        `return [...document.querySelectorAll('[data-testid="todo-row"]')].find((row) =>
          row.querySelector('[data-testid="todo-title"]')?.textContent === arguments[0]) ?? null`,
        title,
      ),
    { what: `the row of "${title}"` },
  );
}

// Hovers the row (its buttons show only then) and answers its button `testid`.
export async function rowButton(pell, title, testid) {
  const row = await rowOf(pell, title);
  await pell.driver.actions().move({ origin: row }).perform();
  return waitFor(async () => (await row.findElements(By.css(`[data-testid="${testid}"]`)))[0], {
    what: `the ${testid} of "${title}"`,
  });
}

// Two clicks on a row's delete button, then the dialog's `choice` for a repeating
// to-do (删除当前 1 条 or 删除所有重复).
export async function deleteRowAs(pell, title, choice) {
  const button = await rowButton(pell, title, 'delete-button');
  await button.click();
  await button.click();
  await waitFor(() => pell.driver.findElement(By.xpath('//*[normalize-space()="确定删除当前还是所有重复的待办？"]')), {
    what: 'the delete dialog',
  });
  await clickText(pell, choice);
}

export async function tick(pell, title) {
  await (await (await rowOf(pell, title)).findElement(By.css('[data-testid="todo-checkbox"]'))).click();
}

// Clicks the button with exactly this text.
export async function clickText(pell, text) {
  const button = await waitFor(
    async () => (await pell.driver.findElements(By.xpath(`//button[normalize-space()="${text}"]`)))[0],
    { what: `the button "${text}"` },
  );
  await button.click();
}

// Shows `target` ({value}) through the week strip: the week buttons until its
// tab is there, then the tab; waits for the list to have reloaded.
export async function showDay(pell, target) {
  const tab = `[data-testid="week-tab"][data-date="${target.value}"]`;
  for (let i = 0; i < 60 && !(await present(pell, tab)); i++) {
    const first = await pell.script(`return document.querySelector('[data-testid="week-tab"]').dataset.date`);
    await pell.driver.findElement(By.css(first > target.value ? 'button[title="上一周"]' : 'button[title="下一周"]')).click();
    await sleep(50);
  }
  await pell.driver.findElement(By.css(tab)).click();
  await waitFor(
    () =>
      page(pell, `(p, value) => p.calendarStore().currentDate === value`, target.value),
    { what: `the day ${target.value}` },
  );
  // The list reloads on the day change: done once the list holds that day's stored
  // to-dos and occurrences (none deleted) and no other day's, each top-level one
  // drawn, and the day's marks follow.
  await waitFor(
    () =>
      page(
        pell,
        `async (p, value, number) => {
          const todos = p.todoStore().todos;
          if (p.calendarStore().shownDate !== value || !todos.every((t) => t.date === number)) return false;
          const ids = new Set(todos.flatMap((t) => [t.id, t.todo_id]));
          const plain = await p.todoService.getTodosByDate(number);
          const templates = await p.todoService.getRepeatedTodosByDate(number);
          const deleted = new Set((await p.dbService.db.select(
            'SELECT todo_id FROM todo_repeat_items WHERE date = $1 AND deleted = 1', [number])).map((r) => r.todo_id));
          const rows = document.querySelectorAll('[data-testid="todo-row"]').length;
          return plain.every((t) => ids.has(t.id)) && templates.every((t) => ids.has(t.id) || deleted.has(t.id)) &&
            rows === todos.filter((t) => !t.parent_id).length;
        }`,
        target.value,
        target.number,
      ),
    { what: `the list of ${target.value}` },
  );
}

// Runs `body` against the page's services (window.__pellPage).
async function page(pell, body, ...args) {
  return pell.driver.executeScript(`return (${body})(window.__pellPage, ...arguments)`, ...args);
}

// The dots of the week strip: {"YYYY-MM-DD": true|false} for the shown week.
export const weekDots = (pell) =>
  pell.script(`return Object.fromEntries([...document.querySelectorAll('[data-testid="week-tab"]')]
    .map((tab) => [tab.dataset.date, !!tab.querySelector('[data-testid="week-dot"]')]))`);

// The bottom bar's counters as shown: {today, total} texts, null when hidden.
export const counters = (pell) =>
  pell.script(`const text = (id) => document.querySelector('[data-testid="' + id + '"]')?.textContent.trim() ?? null;
    return { today: text('today-count'), total: text('total-count') }`);

// Every text the page has shown as a toast since `recordToasts`.
export async function recordToasts(pell) {
  await pell.script(`
    if (window.__e2eToasts) return;
    window.__e2eToasts = [];
    const seen = new WeakSet();
    const look = () => document.querySelectorAll('[role="status"]').forEach((node) => {
      if (!seen.has(node) && node.textContent.trim()) {
        seen.add(node); window.__e2eToasts.push(node.textContent.trim());
      }
    });
    new MutationObserver(look).observe(document.body, { childList: true, subtree: true, characterData: true });
    look();`);
}
export const toasts = (pell) => pell.script('return window.__e2eToasts || []');

// Puts `text` on the X clipboard; xclip stays in the background and serves it
// until another owner takes the clipboard or the display ends.
export function putClipboard(text) {
  return new Promise((resolve, reject) => {
    const child = spawn('xclip', ['-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
    child.on('error', reject);
    child.on('exit', resolve);
    child.stdin.end(text);
  });
}
const run = promisify(execFile);
export const readClipboard = async () => (await run('xclip', ['-selection', 'clipboard', '-o'], { timeout: 5000 })).stdout;

export async function element(pell, css, what = css) {
  return waitFor(async () => (await pell.driver.findElements(By.css(css)))[0], { what });
}

// Opens the tool menu and chooses `entry` of the submenu `group` (or the
// top-level `entry` alone), each with a WebDriver click as a test user would.
export async function choose(pell, group, entry) {
  await (await element(pell, '[data-testid="tool-menu-button"]')).click();
  if (group) await (await element(pell, `[data-testid="tool-${group}"]`)).click();
  await (await element(pell, `[data-testid="tool-${entry}"]`)).click();
}

// Exports every to-do through the tool menu's `entry` (e.g. "export-html"):
// the range dialog's 全部, then 确定.
export async function exportAll(pell, entry) {
  await choose(pell, 'export', entry);
  const radio = await waitFor(
    async () => (await pell.driver.findElements(By.xpath('//*[@role="radio"][normalize-space()="全部"]')))[0],
    { what: 'the range dialog' },
  );
  await radio.click();
  const confirm = await waitFor(
    async () =>
      (await pell.driver.findElements(By.xpath('//*[@role="alertdialog" or @role="dialog"]//button[normalize-space()="确定"]'))).at(-1),
    { what: 'the 确定 button' },
  );
  await confirm.click();
}

// The main window's origin on the screen.
export async function windowOrigin(pell) {
  const id = (await xdotool('search', '--all', '--onlyvisible', '--pid', String(pell.programPid), '--name', '^Pell 待办$'))
    .split('\n')[0];
  const geometry = await xdotool('getwindowgeometry', '--shell', id);
  const value = (key) => Number(new RegExp(`${key}=(-?\\d+)`).exec(geometry)[1]);
  return { x: value('X'), y: value('Y') };
}

// A real click (X input) on the middle of `element` of the main window.
export async function pressOn(pell, element) {
  const origin = await windowOrigin(pell);
  const rect = await element.getRect();
  await xdotool('mousemove', '--sync', String(Math.round(origin.x + rect.x + rect.width / 2)), String(Math.round(origin.y + rect.y + rect.height / 2)));
  await xdotool('click', '1');
}

// A real pointer drag (the list uses the native drag and drop) from the middle
// of element `from` to the point `at` of element `to` (default: its middle).
export async function dragRow(pell, from, to, at = (rect) => ({ x: rect.width / 2, y: rect.height / 2 })) {
  const origin = await windowOrigin(pell);
  const a = await from.getRect();
  const b = await to.getRect();
  const start = { x: origin.x + a.x + a.width / 2, y: origin.y + a.y + a.height / 2 };
  const end = { x: origin.x + b.x + at(b).x, y: origin.y + b.y + at(b).y };
  const point = (f) => [String(Math.round(start.x + (end.x - start.x) * f)), String(Math.round(start.y + (end.y - start.y) * f))];
  await xdotool('mousemove', ...point(0));
  await xdotool('mousedown', '1');
  for (let step = 1; step <= 12; step++) {
    await xdotool('mousemove', ...point(step / 12));
    await sleep(40);
  }
  // The web view asks the element under the pointer whether it takes the drop
  // (dragover) only on a move that stays over it, never on the move that enters
  // it: a hand resting on the target moves a little before letting go.
  for (const dx of [1, -1, 0]) {
    await sleep(40);
    await xdotool('mousemove', String(Math.round(end.x) + dx), String(Math.round(end.y)));
  }
  await sleep(300);
  await xdotool('mouseup', '1');
}

// Where a row is pressed to drag it: titles and inputs start no drag.
export const rowGrip = async (pell, title) =>
  (await rowOf(pell, title)).findElement(By.css('[data-testid="todo-checkbox"]'));
