// Run on a display of its own (scripts/with-display.sh, PELL_SCREEN_SIZE for its
// size) by screen_fit.test.js: starts the program without a window manager,
// opens the overview and the AI window with clicks on the main window's title
// bar, and prints the screen and each window's X geometry as one JSON line.
import { execFileSync } from 'node:child_process';
import { By } from 'selenium-webdriver';
import { waitFor } from './harness.js';
import { shownWindowOf } from './page_desktop.js';
import { openMain } from './todo_helpers.js';

const x11 = (command, ...args) => execFileSync(command, args, { encoding: 'utf8' });

// The X window of the program's window `label`: its place on the screen and its size.
async function geometry(pid, label) {
  const id = await shownWindowOf(pid, label);
  if (!id) return null;
  const info = x11('xwininfo', '-id', id);
  const value = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: value('Absolute upper-left X'), y: value('Absolute upper-left Y'), width: value('Width'), height: value('Height') };
}

const [width, height] = /dimensions:\s+(\d+)x(\d+) pixels/.exec(x11('xdpyinfo')).slice(1).map(Number);
const pell = await openMain();
try {
  const windows = { main: await waitFor(() => geometry(pell.programPid, 'main'), { what: 'the main window' }) };
  for (const [button, label] of [
    ['总览', 'overview'],
    ['AI', 'ai'],
  ]) {
    await pell.switchTo('main');
    await (await pell.driver.findElement(By.css(`button[title="${button}"]`))).click();
    await waitFor(() => pell.call('plugin:window|is_visible', { label }), { what: `the ${label} window shown` });
    windows[label] = await waitFor(() => geometry(pell.programPid, label), { what: `the ${label} X window` });
  }
  process.stdout.write(`${JSON.stringify({ screen: { width, height }, windows })}\n`);
} finally {
  await pell.stop();
}
