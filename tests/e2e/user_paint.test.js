// What a user does shows at once, in the program as a user starts it: no
// --automation, the Chinese locale, a window manager, a fresh home, real X
// clicks and keys. The tour is passed with its own buttons, a to-do is added
// with the list's + and typed, another pasted in Chinese; each one is in
// pell.db and changes the list's pixels before any resize, also after the
// window was closed to the tray and shown again from it. The input method
// setting varies with PELL_IM_MODULE (unset: the locale's default).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { makeHome, waitFor } from './harness.js';
import { shownWindowOf } from './page_desktop.js';
import { gdbus, startWatcher } from './tray_launch.js';
import {
  blackShare,
  changedPixels,
  click,
  grab,
  pasteText,
  settled,
  startAsUser,
  startWindowManager,
  stopUser,
  storedRows,
  typeText,
  userWindow,
} from './user_start.js';

// The main window's fixed layout (448 x 600, not resizable below): the list's
// region, where its + stands below the rows, and the title bar's close button.
const LIST = { x: 12, y: 135, width: 424, height: 420 };
const CLOSE = { x: 428, y: 17 };

const env = { LANG: 'zh_CN.UTF-8', LANGUAGE: '', LC_ALL: '' };
if (process.env.PELL_IM_MODULE) env.GTK_IM_MODULE = process.env.PELL_IM_MODULE;

const titles = async (home) => (await storedRows(home, 'SELECT title FROM todos ORDER BY rowid')).map((r) => r.title);
const tourDone = async (home) =>
  (await storedRows(home, "SELECT value FROM settings WHERE key = 'guideCompleted'")).length > 0;

// The tour's popover is a pure white area 250 to 300 pixels wide (what it
// points at is white too, the rest lies under its dim overlay); its 知道了
// button sits at its bottom right.
function tourButton(image) {
  const { width, height } = image;
  const seen = new Uint8Array(width * height);
  const white = (x, y) => image.pixel(x, y).every((v) => v >= 250);
  let best = null;
  for (let y = 0; y < height; y += 2) {
    for (let x = 0; x < width; x += 2) {
      if (seen[y * width + x] || !white(x, y)) continue;
      const box = { left: x, top: y, right: x, bottom: y, size: 0 };
      const stack = [[x, y]];
      seen[y * width + x] = 1;
      while (stack.length) {
        const [px, py] = stack.pop();
        box.size++;
        box.left = Math.min(box.left, px);
        box.right = Math.max(box.right, px);
        box.top = Math.min(box.top, py);
        box.bottom = Math.max(box.bottom, py);
        for (const [nx, ny] of [[px + 1, py], [px - 1, py], [px, py + 1], [px, py - 1]]) {
          if (nx < 0 || ny < 0 || nx >= width || ny >= height || seen[ny * width + nx] || !white(nx, ny)) continue;
          seen[ny * width + nx] = 1;
          stack.push([nx, ny]);
        }
      }
      const across = box.right - box.left + 1;
      if (across >= 240 && across <= 320 && (!best || box.size > best.size)) best = box;
    }
  }
  return best && { x: best.right - 40, y: best.bottom - 26 };
}

// Clicks 知道了 until the page has stored that the tour was passed. Between
// steps the popover moves; a grab that shows none is taken again.
async function passTourByHand(id, home) {
  await waitFor(async () => tourButton(await settled(id)), { what: 'the tour to show' });
  await waitFor(async () => {
    if (await tourDone(home)) return true;
    const shown = await settled(id);
    const button = tourButton(shown);
    if (!button) return false;
    await click(id, button.x, button.y);
    await waitFor(async () => (await tourDone(home)) || changedPixels(shown, await grab(id)) > 0, {
      what: "the tour's next step",
    });
    return false;
  }, { what: 'the tour to be recorded as passed', timeout: 120000 });
}

// Where the list's + is drawn: the centre of a dark cross in the list's
// middle column (row titles here are short and stand at the left).
function plusAt(image) {
  const dark = (x, y) => Math.max(...image.pixel(x, y)) < 200;
  const x = LIST.x + LIST.width / 2 - 1;
  for (let y = LIST.y + 4; y < LIST.y + LIST.height - 4; y++) {
    const bar = [-4, -2, 2, 4].every((dx) => dark(x + dx, y));
    const stem = dark(x, y - 4) && dark(x, y + 4) && !dark(x - 4, y - 4) && !dark(x - 4, y + 4);
    if (bar && stem) return { x, y };
  }
  return null;
}

// A click on the list's +, the title entered: the title is stored, and the
// window shows its row at once: the + stands lower than before.
async function addByHand(id, home, title, enter) {
  // A grab that shows the + (a text field's caret may blink meanwhile).
  const plus = await waitFor(async () => plusAt(await grab(id)), { what: "the list's +", interval: 200 });
  const count = (await titles(home)).length;
  await click(id, plus.x, plus.y);
  await enter(title);
  await waitFor(async () => (await titles(home)).includes(title), { what: `${title} in pell.db` });
  assert.equal((await titles(home)).length, count + 1);
  const painted = await waitFor(async () => {
    const now = await grab(id);
    return (plusAt(now)?.y ?? 0) > plus.y ? now : null;
  }, { what: `the list to show the row of ${title}`, interval: 200 });
  assert.ok(blackShare(painted, LIST) < 0.5, 'the list is painted, not black');
}

describe(`a normal start in zh_CN.UTF-8 (input method: ${process.env.PELL_IM_MODULE ?? 'the locale default'})`, () => {
  let wm;
  let watcher;
  let run;
  let id;
  const home = makeHome();

  before(async () => {
    wm = await startWindowManager();
    watcher = await startWatcher();
    run = startAsUser(home, env);
    id = await userWindow(run, 'main');
    await passTourByHand(id, home);
  });
  after(async () => {
    if (run) await stopUser(run);
    await watcher?.stop();
    await wm?.stop();
  });

  test('paints a to-do typed or pasted after the + at once', async () => {
    await addByHand(id, home, 'abc', typeText);
    await addByHand(id, home, '买牛奶', pasteText);
  });

  test('paints a change after the window was closed to the tray and shown from it', async () => {
    await click(id, CLOSE.x, CLOSE.y);
    await waitFor(async () => (await shownWindowOf(run.child.pid, 'main')) === null, { what: 'main to hide' });
    const item = await watcher.item(run.child.pid);
    await gdbus(item, '/StatusNotifierItem', 'org.kde.StatusNotifierItem.Activate', 0, 0);
    id = await userWindow(run, 'main');
    await addByHand(id, home, '又一条', typeText);
  });
});
