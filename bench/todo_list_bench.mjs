// Prints how long the main window takes, after a click on a day's tab, to show that
// day's list (200 plain to-dos and 30 daily templates) with the week strip's counts,
// beside the time the statements of that load take through the SQL service alone,
// issued as the page issued them (goal: ratio <= 2). Not a test.
//
//   DISPLAY=... DBUS_SESSION_BUS_ADDRESS=... PELL_BINARY=build/host/shell/pell \
//     node bench/todo_list_bench.mjs [runs]
//
// or, with a private display and bus: scripts/with-display.sh node bench/todo_list_bench.mjs
//
// What is timed, from the click:
// - shown: the rows down to the bottom of the list's area are in the page and
//   painted, and the week counts have been read and applied (the later of the two);
// - all rows: every row is in the page and painted (the rows below the first screen
//   are drawn after it; for information);
// - statements alone: the SQL commands that the list's load and the week counts
//   sent, recorded at the page's fetch and sent again as they were: each one once
//   every answer that the page had before sending it is back, so statements the page
//   sent side by side go side by side here too. Commands that other parts of the
//   window send after the list has drawn (the bottom bar's counters, the
//   reminders) are not the list's and are left out.
// Needs tests/e2e's packages (npm ci there). The rows it adds are removed again.
import { join } from 'node:path';
import { sleep, waitFor } from '../tests/e2e/harness.js';
import { openMain } from '../tests/e2e/todo_helpers.js';
import { PAGE_TIMING } from './pageTiming.mjs';

const RUNS = Number(process.argv[2] ?? 16);
const PLAIN = 200;
const TEMPLATES = 30;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Past the first-run tour, as the window is every day after the first.
// PELL_BENCH_HOME names a prepared home (its first start behind it) to measure on
// its data; the bench's rows are removed from it again.
const benchHome = process.env.PELL_BENCH_HOME;
const home = benchHome && {
  HOME: benchHome,
  XDG_CONFIG_HOME: join(benchHome, '.config'),
  XDG_DATA_HOME: join(benchHome, '.local', 'share'),
  XDG_CACHE_HOME: join(benchHome, '.cache'),
  XDG_RUNTIME_DIR: join(benchHome, 'run'),
};
const pell = await openMain({
  home: home || undefined,
  tour: !home,
});
const driver = pell.driver;
const execute = (query) => pell.call('plugin:sql|execute', { db: 'sqlite:pell.db', query, values: [] });
try {
  await waitFor(() => driver.executeScript('return !!document.querySelector("#todo-list")'), { what: 'the list' });
  const today = await driver.executeScript('const n = new Date(); return n.getFullYear() * 10000 + (n.getMonth() + 1) * 100 + n.getDate()');
  const rows = [];
  for (let i = 0; i < PLAIN; i++) rows.push(`('bench-p${i}', '待办 ${i}', ${i % 3 === 0 ? 1 : 0}, ${today}, ${i + 1}, NULL)`);
  for (let i = 0; i < TEMPLATES; i++) rows.push(`('bench-r${i}', '重复 ${i}', 0, ${today}, ${PLAIN + i + 1}, 'daily')`);
  await execute(`INSERT INTO todos (id, title, completed, date, sort_order, repeat) VALUES ${rows.join(', ')}`);
  await sleep(500);
  await driver.manage().setTimeouts({ script: 300_000 });
  const result = await driver.executeAsyncScript(
    `const [today, runs] = arguments;
    let total = 0;
    const done = arguments[arguments.length - 1];
    const QUIET_MS = 400;
    const count = () => document.querySelectorAll('[data-testid=todo-row]').length;
    ${PAGE_TIMING}
    const scroller = document.querySelector('#todo-list > div');
    const screenFull = () => {
      const shown = document.querySelectorAll('[data-testid=todo-row]');
      if (shown.length === total) return true;
      const last = shown[shown.length - 1];
      return !!last && last.getBoundingClientRect().bottom >= scroller.getBoundingClientRect().bottom;
    };

    // The week counts: running loads and when the last one ended.
    const calendar = window.__pellPage.calendarStore();
    let counting = 0, countStarted = 0, countEnded = 0;
    calendar.$onAction(({ name, after, onError }) => {
      if (name !== 'loadCurrentWeekUncompletedTodosCount') return;
      counting++;
      countStarted = performance.now();
      const end = () => { counting--; countEnded = performance.now(); };
      after(end);
      onError(end);
    });
    // Counts are complete once none runs and none has started for a while (a
    // delayed second count would show here).
    const countsSettled = async (since) => {
      for (;;) {
        const now = performance.now();
        if (counting === 0 && countEnded > since && now - Math.max(countStarted, countEnded) > QUIET_MS) return countEnded;
        await pause(20);
      }
    };

    // The page's SQL commands, recorded at its fetch. The caller's stack is turned
    // into text only after the load: building it at each fetch would add its cost
    // to the page's side of the figure.
    const realFetch = window.fetch.bind(window);
    let recording = null;
    window.fetch = (url, init) => {
      const entry = recording && String(url).includes('plugin%3Asql%7C')
        ? { url: String(url), body: init.body, start: performance.now(), caller: new Error() }
        : null;
      const answer = realFetch(url, init);
      if (entry) {
        recording.push(entry);
        answer.then(() => (entry.end = performance.now()), () => (entry.end = performance.now()));
      }
      return answer;
    };
    const send = async (entry) => {
      const response = await realFetch(entry.url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: entry.body });
      JSON.parse((await response.text()) || 'null');
    };
    // Each command goes once every answer the page had before sending it is back.
    // A command depends only on ones that ended before it started, so those are
    // on their way by the time it is reached in the order of starts.
    const replay = async (entries) => {
      const sent = new Map();
      for (const entry of [...entries].sort((a, b) => a.start - b.start)) {
        const before = entries.filter((other) => other.end <= entry.start).map((other) => sent.get(other));
        sent.set(entry, Promise.all(before).then(() => send(entry)));
      }
      await Promise.all(sent.values());
    };

    (async () => {
      const tabs = [...document.querySelectorAll('[data-testid=week-tab]')];
      const todayTab = tabs.find((tab) => tab.dataset.date.replaceAll('-', '') === String(today));
      const otherTab = tabs.find((tab) => tab !== todayTab);
      const out = { shown: [], all: [], alone: [], statements: [], parts: [] };
      // The other day shows its own rows beside the repeating ones.
      otherTab.click();
      await countsSettled(0);
      await pause(1500);
      const otherRows = count();
      todayTab.click();
      await countsSettled(0);
      await pause(1500);
      total = count();
      for (let run = 0; run < runs; run++) {
        otherTab.click();
        while (count() !== otherRows) await frame();
        await countsSettled(0);
        await pause(1500);
        recording = [];
        const start = performance.now();
        todayTab.click();
        const counted = countsSettled(start);
        // The chosen day's rows are the plain ones; the other day shows only repeats.
        const dayDrawn = () => !!document.querySelector('[data-todo-id^="bench-p"]');
        const drawn = paintedWhen(dayDrawn);
        const first = await paintedWhen(() => dayDrawn() && screenFull());
        const drawing = await drawn;
        const all = await paintedWhen(() => count() === total);
        const countsDone = await counted;
        const shown = Math.max(first, countsDone);
        out.parts.push([drawing - start, first - start, all - start, countsDone - start].map(Math.round));
        // The list's statements come before its first row; later ones (other than
        // the counts') are other parts of the window answering the change.
        const counts = (entry) => /countUncompletedTodosByDateRange/.test(entry.caller.stack);
        const statements = recording.filter((entry) => entry.start <= shown && (entry.start <= drawing || counts(entry)));
        recording = null;
        out.shown.push(shown - start);
        out.all.push(all - start);
        out.statements.push(statements.length);
        out.countStatements = statements.filter(counts).length;
        await pause(1500);
        const before = performance.now();
        await replay(statements);
        out.alone.push(performance.now() - before);
      }
      window.fetch = realFetch;
      done(out);
    })().catch((error) => done({ error: String(error) }));`,
    today,
    RUNS,
  );
  if (result.error) throw new Error(result.error);
  const shown = median(result.shown);
  const all = median(result.all);
  const alone = median(result.alone);
  const range = (values) => `${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}`;
  console.log(`main list, ${PLAIN} plain + ${TEMPLATES} repeating, with the week counts, ${RUNS} runs (medians, range)`);
  console.log(`  shown (first screen, counts):  ${shown.toFixed(1)} ms  (${range(result.shown)})`);
  console.log(`  all rows:                      ${all.toFixed(1)} ms  (${range(result.all)})`);
  console.log(`  statements alone:              ${alone.toFixed(1)} ms  (${range(result.alone)}), ${median(result.statements)} statements`);
  console.log(`  ratio shown / statements:      ${(shown / alone).toFixed(2)} (goal <= 2)`);
  console.log(`  ratio all rows / statements:   ${(all / alone).toFixed(2)}`);
  if (process.env.BENCH_PARTS) console.log('  [first row, first screen, all rows, counts]:', JSON.stringify(result.parts));
  console.log(`  of them the week counts':       ${result.countStatements} (last run)`);
} finally {
  await execute("DELETE FROM todo_repeat_items WHERE todo_id LIKE 'bench-%'").catch(() => {});
  await execute("DELETE FROM todos WHERE id LIKE 'bench-%'").catch(() => {});
  await pell.stop();
}
