// The program as a user starts it: no --automation (WebDriver cannot reach
// such a start), the user's locale, a window manager, real X input and a look
// at the pixels of the window.
//
//   const wm = await startWindowManager();
//   const run = await startAsUser(makeHome(), { LANG: 'zh_CN.UTF-8' });
//   const id = await userWindow(run, 'main');
//   const before = await settled(id);
//   await click(id, 100, 200);
//   await typeText('abc');
//   await waitFor(async () => changedPixels(before, await grab(id), box) > 0);
//   await stopUser(run); await wm.stop();
import { execFile, execFileSync, spawn } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { waitFor } from './harness.js';
import { shownWindowOf } from './page_desktop.js';
import { launchPell, stopProcess } from './tray_launch.js';

const run = promisify(execFile);
const x11 = (command, ...args) => execFileSync(command, args, { encoding: 'utf8' });

// A window manager on the test display: it maps, focuses and stacks the
// windows as on a desktop (and turns always-on-top into _NET_WM_STATE).
export async function startWindowManager() {
  const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  await waitFor(() => x11('xprop', '-root', '_NET_SUPPORTING_WM_CHECK').includes('window id'), {
    what: 'the window manager',
  });
  return {
    stop: async () => {
      wm.kill('SIGTERM');
      await waitFor(() => wm.exitCode !== null || wm.signalCode !== null, { what: 'the window manager to end' });
    },
  };
}

// Starts the program with no arguments in `home` (a makeHome() result), with
// `env` over the caller's environment (e.g. LANG, GTK_IM_MODULE).
export function startAsUser(home, env = {}) {
  return launchPell(home, [], env);
}

export async function stopUser(started) {
  await stopProcess(started);
}

// The X window of `label` once it is shown.
export function userWindow(started, label) {
  return waitFor(() => shownWindowOf(started.child.pid, label), { what: `the ${label} X window` });
}

export function database(home) {
  return join(home.HOME, 'data', 'pell.db');
}

// Rows of a select on the program's database, read beside the running program
// (it keeps the file in write-ahead mode, which another reader may share).
export async function storedRows(home, select) {
  const { stdout } = await run('sqlite3', ['-cmd', '.timeout 5000', '-json', database(home), select], {
    timeout: 20000,
  });
  return stdout.trim() ? JSON.parse(stdout) : [];
}

// What the X server shows of window `id` now, as {width, height, pixel(x, y)}.
export async function grab(id) {
  const { stdout } = await run('import', ['-window', id, '-depth', '8', 'ppm:-'], {
    encoding: 'buffer',
    maxBuffer: 64 * 1024 * 1024,
    timeout: 20000,
  });
  return decodePpm(stdout);
}

// A binary PPM (P6, 8 bits) as {width, height, pixel(x, y)}.
export function decodePpm(ppm) {
  const fields = [];
  let offset = 0;
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(ppm[offset]))) offset++;
    if (ppm[offset] === 0x23) {
      while (ppm[offset] !== 0x0a) offset++;
      continue;
    }
    const start = offset;
    while (!/\s/.test(String.fromCharCode(ppm[offset]))) offset++;
    fields.push(ppm.subarray(start, offset).toString());
  }
  offset++;
  const [magic, width, height, max] = [fields[0], Number(fields[1]), Number(fields[2]), Number(fields[3])];
  if (magic !== 'P6' || max !== 255) throw new Error(`not an 8-bit binary PPM: ${fields.join(' ')}`);
  const data = ppm.subarray(offset, offset + width * height * 3);
  return {
    width,
    height,
    pixel: (x, y) => [...data.subarray((y * width + x) * 3, (y * width + x) * 3 + 3)],
  };
}

// How many pixels of `box` (the whole image when left out) differ between two grabs.
export function changedPixels(a, b, box = { x: 0, y: 0, width: a.width, height: a.height }) {
  if (a.width !== b.width || a.height !== b.height) return Infinity;
  let changed = 0;
  for (let y = box.y; y < Math.min(a.height, box.y + box.height); y++) {
    for (let x = box.x; x < Math.min(a.width, box.x + box.width); x++) {
      if (a.pixel(x, y).join() !== b.pixel(x, y).join()) changed++;
    }
  }
  return changed;
}

// The share of `box`'s pixels that are black (a window shown but not painted).
export function blackShare(image, box = { x: 0, y: 0, width: image.width, height: image.height }) {
  let black = 0;
  for (let y = box.y; y < box.y + box.height; y++) {
    for (let x = box.x; x < box.x + box.width; x++) {
      if (image.pixel(x, y).every((v) => v < 16)) black++;
    }
  }
  return black / (box.width * box.height);
}

// Waits until window `id` shows the same pixels in two grabs in a row: what
// the page was drawing has been painted.
export async function settled(id, { what = 'the window to settle', timeout } = {}) {
  let last = await grab(id);
  return waitFor(
    async () => {
      const now = await grab(id);
      const same = changedPixels(last, now) === 0;
      last = now;
      return same ? now : null;
    },
    { what, timeout, interval: 300 },
  );
}

// Real X input to window `id`, at window coordinates.
export async function click(id, x, y) {
  await run('xdotool', ['mousemove', '--window', id, String(x), String(y), 'click', '1'], { timeout: 10000 });
}

export async function typeText(text) {
  await run('xdotool', ['type', '--delay', '60', text], { timeout: 20000 });
}

export async function pressKey(...keys) {
  await run('xdotool', ['key', ...keys], { timeout: 10000 });
}

// Pastes `text` with Ctrl+V through the clipboard, as a user enters Chinese
// without an input method: xclip holds the clipboard until the paste read it.
export async function pasteText(text) {
  const holder = spawn('xclip', ['-selection', 'clipboard', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
  holder.stdin.end(text);
  try {
    const held = async () => (await run('xclip', ['-selection', 'clipboard', '-o'], { timeout: 5000 })).stdout;
    await waitFor(async () => (await held()) === text, { what: 'the clipboard to hold the text' });
    await pressKey('ctrl+v');
  } finally {
    // The page reads the clipboard during the paste; the caller waits on the
    // text in the page, so the holder may go a while later.
    setTimeout(() => holder.kill('SIGTERM'), 5000);
  }
}
