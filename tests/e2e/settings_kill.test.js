// Settings being saved when the program is killed: after a restart a stored list
// is the one saved before or the one that was being saved, whole, never a mix of
// the two or a list cut short.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { test } from 'node:test';
import { makeHome, sleep, startPell, waitFor } from './harness.js';
import { sql } from './todo_helpers.js';

const LENGTH = 300;
const KILLS = 3;

// Saves a list of LENGTH 'a's, then of 'b's, in turn for as long as the program runs.
const SAVE_IN_TURN = `window.__saves = 0;
  void (async () => {
    for (let i = 0; ; i++) {
      const days = Array(${LENGTH}).fill(i % 2 ? 'b' : 'a');
      await window.__pellPage.settingService.saveSetting({ countdown: { repeatWeekDays: days } });
      window.__saves++;
    }
  })();`;

async function storedList(pell) {
  const rows = await sql(pell, "SELECT key, value FROM settings WHERE key LIKE 'countdown.repeatWeekDays.%'");
  return rows.sort((x, y) => Number(x.key.split('.').pop()) - Number(y.key.split('.').pop()));
}

function assertWhole(rows, what) {
  assert.equal(rows.length, LENGTH, `${what}: the list has ${rows.length} of its ${LENGTH} elements`);
  rows.forEach((row, i) => assert.equal(row.key, `countdown.repeatWeekDays.${i}`, what));
  const marks = new Set(rows.map((row) => row.value));
  assert.equal(marks.size, 1, `${what}: the list mixes ${[...marks].join(' and ')}`);
}

test('a settings list saved while the program is killed is old or new after a restart, never a mix', async () => {
  const home = makeHome();
  try {
    for (let kill = 0; kill <= KILLS; kill++) {
      const pell = await startPell({ home });
      try {
        if (kill > 0) assertWhole(await storedList(pell), `after kill ${kill}`);
        if (kill === KILLS) break;
        await waitFor(() => pell.script('return !!window.__pellPage'), { what: "the page's services" });
        await pell.script(SAVE_IN_TURN);
        await waitFor(() => pell.script('return window.__saves >= 2'), { what: 'two saves', timeout: 30000 });
        await sleep(20 + Math.random() * 300);
        process.kill(pell.programPid, 'SIGKILL');
      } finally {
        await pell.stop();
      }
    }
  } finally {
    rmSync(home.HOME, { recursive: true, force: true });
  }
});
