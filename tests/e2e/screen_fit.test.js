// Every window fits the screen it opens on: on small screens without a window
// manager the overview and AI windows open inside the screen (each on a display
// of that size of its own, see screen_probe.js), and at a text scaling of 1.25
// the week strip shows all seven days and the last row of 设置 > 主窗 is on
// screen or reached by a scroll bar that shows. Each compares what X shows with
// what the page and its settings hold.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startPell, waitFor } from './harness.js';
import { day } from './todo_helpers.js';
import { page } from './ui_helpers.js';

const x11 = (command, ...args) => execFileSync(command, args, { encoding: 'utf8' });
const here = dirname(fileURLToPath(import.meta.url));
const withDisplay = join(here, '..', '..', 'scripts', 'with-display.sh');

// The probe's JSON line from a display of `size` of its own.
function probe(size) {
  return new Promise((resolve, reject) => {
    const child = spawn(withDisplay, [process.execPath, join(here, 'screen_probe.js')], {
      env: { ...process.env, PELL_SCREEN_SIZE: size },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.on('error', reject);
    child.on('exit', (code) => {
      if (code !== 0) return reject(new Error(`the probe on ${size} ended with ${code}`));
      try {
        resolve(JSON.parse(out.trim().split('\n').at(-1)));
      } catch (error) {
        reject(new Error(`the probe on ${size} printed ${out}: ${error}`));
      }
    });
  });
}

describe('small screens without a window manager', () => {
  // The overview and AI windows ask for 1000 x 800 and allow 800 x 600 at least.
  for (const size of ['1280x720', '1366x768']) {
    test(`on ${size} every window opens inside the screen`, async () => {
      const { screen, windows } = await probe(size);
      assert.deepEqual(screen, Object.fromEntries(size.split('x').map((n, i) => [i ? 'height' : 'width', Number(n)])));
      for (const [label, box] of Object.entries(windows)) {
        const where = `${label} at ${box.x},${box.y} ${box.width}x${box.height} on ${size}`;
        assert.ok(box.x >= 0 && box.y >= 0, `${where}: its top left corner is on the screen`);
        assert.ok(box.x + box.width <= screen.width && box.y + box.height <= screen.height, `${where}: it ends on the screen`);
      }
      for (const label of ['overview', 'ai']) {
        const box = windows[label];
        assert.ok(box.width >= 800 && box.height >= 600, `${label} keeps its smallest size: ${box.width}x${box.height}`);
        assert.equal(box.width, 1000, `${label} keeps the width it asks for, which fits`);
        assert.equal(box.height, screen.height, `${label} takes the screen's height, less than it asks for`);
      }
    });
  }
});

// Under a text scaling WebKit draws the whole page larger, and the driver's own
// clicks then land off their element: the clicks here are real X clicks.
// The window's place comes from the page itself (screenX, screenY are in screen
// pixels), the element's from its box scaled by the page's zoom.
async function xclick(pell, css) {
  const point = await pell.script(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     const zoom = outerWidth / innerWidth;
     return { x: screenX + (r.left + r.width / 2) * zoom, y: screenY + (r.top + r.height / 2) * zoom }`,
    css,
  );
  x11('xdotool', 'mousemove', String(Math.round(point.x)), String(Math.round(point.y)), 'click', '1');
}

describe('text scaled by 1.25', () => {
  let pell;
  before(async () => {
    pell = await startPell({ env: { GDK_DPI_SCALE: '1.25' } });
    await waitFor(() => pell.call('plugin:window|is_visible', { label: 'main' }), { what: 'main to be shown' });
    // Through the first-run tour with its own button.
    const popover = () => pell.script('return !!document.querySelector(".driver-popover-next-btn")');
    await waitFor(popover, { what: 'the tour' });
    for (let step = 1; step <= 10 && (await popover()); step++) {
      const shown = await pell.script('return document.querySelector(".driver-popover-progress-text").textContent');
      await xclick(pell, '.driver-popover-next-btn');
      await waitFor(
        async () => !(await popover()) || (await pell.script('return document.querySelector(".driver-popover-progress-text").textContent')) !== shown,
        { what: `the tour past ${shown}` },
      );
    }
  });
  after(async () => pell?.stop());

  test('the page is drawn 1.25 times larger, as the screen asks', async () => {
    const [outer, inner] = await pell.script('return [outerWidth, innerWidth]');
    assert.ok(Math.abs(outer / inner - 1.25) < 0.02, `the page is ${inner} px wide in a window of ${outer}`);
  });

  test('the week strip shows all seven days of the week the calendar holds, 周日 included', async () => {
    const tabs = await pell.script(`const strip = document.querySelector('#week-tabs');
      const box = [...strip.children].find((child) => child.querySelector('[data-testid="week-tab"]')).getBoundingClientRect();
      return [...strip.querySelectorAll('[data-testid="week-tab"]')].map((tab) => {
        const r = tab.getBoundingClientRect();
        return { day: tab.querySelector('span').textContent, date: tab.dataset.date,
                 inside: r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && r.width > 0 };
      })`);
    const week = await page(pell, `(p) => p.calendarStore().currentWeek.map((entry) => entry.value)`);
    assert.deepEqual(tabs.map((tab) => tab.date), week);
    assert.equal(tabs.at(-1).day, '周日');
    assert.ok(week.includes(day(0).value), 'the week of today');
    assert.deepEqual(tabs.filter((tab) => !tab.inside).map((tab) => tab.day), [], 'days outside the strip');

    // A click on 周日 chooses that day.
    await xclick(pell, `[data-testid="week-tab"][data-date="${week[6]}"]`);
    await waitFor(async () => (await page(pell, `(p) => p.calendarStore().currentDate`)) === week[6], {
      what: 'Sunday chosen',
    });
  });

  test('the last row of 设置 > 主窗 is on screen, or a visible scroll bar reaches it', async () => {
    await page(pell, `async (p) => p.openSettingWindow()`);
    await pell.switchTo('setting');
    await waitFor(() => pell.script('return !!document.querySelector("[data-tab]")'), { what: 'the settings tabs' });
    // The window grows in as it opens: a click that came too early is made again.
    await waitFor(
      async () => {
        await xclick(pell, '[data-tab="main"]');
        return pell.script(`return document.querySelector('[data-tab="main"]').ariaSelected === 'true'`);
      },
      { what: 'the tab 主窗', interval: 300 },
    );
    const layout = await pell.script(`const rows = document.querySelector('[data-testid="setting-rows"]');
      const last = [...rows.querySelectorAll('[data-row]')].at(-1);
      const box = rows.getBoundingClientRect();
      const r = last.getBoundingClientRect();
      return { last: last.dataset.row, fits: r.bottom <= box.bottom + 0.5 && r.bottom <= innerHeight,
               scrolls: rows.scrollHeight > rows.clientHeight, bar: rows.offsetWidth - rows.clientWidth,
               squeezed: [...rows.querySelectorAll('[data-row]')].some((row) => row.scrollHeight > row.clientHeight + 1) }`);
    assert.equal(layout.last, 'addTodoShortcut');
    assert.equal(layout.squeezed, false, 'no row is squeezed below its content');
    if (!layout.fits) {
      assert.ok(layout.scrolls, 'the rows scroll');
      assert.ok(layout.bar > 0, 'the scroll bar shows');
      await pell.script(`const rows = document.querySelector('[data-testid="setting-rows"]'); rows.scrollTop = rows.scrollHeight`);
      await waitFor(
        () => pell.script(`const rows = document.querySelector('[data-testid="setting-rows"]');
          const last = [...rows.querySelectorAll('[data-row]')].at(-1).getBoundingClientRect();
          return last.bottom <= rows.getBoundingClientRect().bottom + 0.5`),
        { what: 'the last row after scrolling' },
      );
    }
    assert.ok(
      await pell.script(`return document.querySelector('[data-testid="setting-done"]').getBoundingClientRect().bottom <= innerHeight`),
      '确定 stays on screen',
    );
  });
});
