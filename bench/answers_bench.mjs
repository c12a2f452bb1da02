// Prints how long short commands wait for their answers while one page has a
// long command out: `plugin:app|version` and `SELECT 1`, from the page that sent
// the long command and from another window's page (goal: each within 50 ms).
// Not a test.
//
//   DISPLAY=... DBUS_SESSION_BUS_ADDRESS=... PELL_BINARY=build/host/shell/pell \
//     node bench/answers_bench.mjs [runs]
//
// or, with a private display and bus: scripts/with-display.sh node bench/answers_bench.mjs
//
// Two long commands, each run [runs] times (3 by default):
// - a select of about 5 s (a recursive count, its length measured first): the
//   main window sends it, then its own pings 0.2 s later; the overview window
//   pings at 0.3, 1.5 and 3 s;
// - a select whose answer is about 60 MB, read through the page's own invoke:
//   the overview window pings every 100 ms from its sending until the main
//   window's page holds the rows.
// A ping is one call of `plugin:app|version` and then one of `SELECT 1`, each
// timed in the page from its fetch to its parsed answer. Per run the slowest of
// each kind is kept; printed are the median of the runs and their range.
// Needs tests/e2e's packages (npm ci there).
import { sleep } from '../tests/e2e/harness.js';
import { openMain } from '../tests/e2e/todo_helpers.js';

const RUNS = Number(process.argv[2] ?? 3);
const LONG_SELECT_MS = 5000;
const BIG_ROWS = Number(process.env.BENCH_BIG_ROWS ?? 250_000);
const BIG_PAD = 220; // characters of each row's text: about 60 MB of JSON in all
const DB = 'sqlite:pell.db';

const countQuery = (rows) =>
  `WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ${rows}) SELECT count(*) AS c FROM n`;
const BIG_QUERY = `WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ${BIG_ROWS})
  SELECT x, printf('%.${BIG_PAD}c', 'x') AS pad FROM n`;

// Installed in both pages: timed calls, pings at given times or every 100 ms,
// and the results kept in window.__bench.
const PAGE_SETUP = `
  const call = async (identifier, args) => {
    const start = performance.now();
    const response = await fetch('pell://localhost/__ipc__/' + encodeURIComponent(identifier),
                                 { method: 'POST', body: JSON.stringify(args) });
    const text = await response.text();
    const value = JSON.parse(text);
    if (!response.ok) throw new Error(identifier + ': ' + JSON.stringify(value));
    return { value, ms: performance.now() - start, bytes: text.length };
  };
  // Through the page's own invoke (window.__pell, given to automation), as the program reads answers.
  const invoke = async (identifier, args) => {
    const start = performance.now();
    const value = await window.__pell.invoke(identifier, args);
    return { value, ms: performance.now() - start };
  };
  const ping = async (db, out) => {
    out.version.push((await call('plugin:app|version', {})).ms);
    out.select.push((await call('plugin:sql|select', { db, query: 'SELECT 1', values: [] })).ms);
  };
  const at = (time) => new Promise((resolve) => setTimeout(resolve, Math.max(0, time - Date.now())));
  window.__bench = { call, invoke, ping, at };`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const figure = (values) =>
  `${median(values).toFixed(1).padStart(7)} ms  (${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)})`;

const pell = await openMain();
const driver = pell.driver;
await driver.manage().setTimeouts({ script: 300_000 });
const inPage = async (label, source, ...args) => {
  await pell.switchTo(label);
  const result = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     (async (args) => { ${source} })(Array.from(arguments).slice(0, -1)).then(done, (e) => done({ error: String(e) }));`,
    ...args,
  );
  if (result && result.error) throw new Error(`${label}: ${result.error}`);
  return result;
};

try {
  await pell.createWindow('overview', { url: '/overview' });
  for (const label of ['main', 'overview']) await inPage(label, PAGE_SETUP);

  // The count's length for about 5 s, from a measured run of a part of it.
  const probeRows = 5_000_000;
  const probe = await inPage('main', `const [db, query] = args;
    return (await window.__bench.call('plugin:sql|select', { db, query, values: [] })).ms;`, DB, countQuery(probeRows));
  const longRows = Math.round((probeRows * LONG_SELECT_MS) / probe);

  const long = { mainVersion: [], mainSelect: [], otherVersion: [], otherSelect: [], longMs: [] };
  const big = { otherVersion: [], otherSelect: [], pings: [], bigMs: [], bytes: 0 };
  for (let run = 0; run < RUNS; run++) {
    await sleep(1000);
    // Both pages act at times of the shared clock, set ahead far enough for the switches.
    const t0 = Date.now() + 1500;
    await inPage('overview', `const [t0, db] = args, b = window.__bench;
      b.out = { version: [], select: [] };
      b.running = (async () => { for (const offset of [300, 1500, 3000]) { await b.at(t0 + offset); await b.ping(db, b.out); } })();`,
      t0, DB);
    await inPage('main', `const [t0, db, query] = args, b = window.__bench;
      b.out = { version: [], select: [] };
      await b.at(t0);
      const sent = b.call('plugin:sql|select', { db, query, values: [] });
      await b.at(t0 + 200);
      await b.ping(db, b.out);
      b.long = await sent;`, t0, DB, countQuery(longRows));
    const mainOut = await inPage('main', `const b = window.__bench;
      while (!b.long) await new Promise((r) => setTimeout(r, 50));
      return { ...b.out, longMs: b.long.ms };`);
    const otherOut = await inPage('overview', 'await window.__bench.running; return window.__bench.out;');
    long.mainVersion.push(Math.max(...mainOut.version));
    long.mainSelect.push(Math.max(...mainOut.select));
    long.otherVersion.push(Math.max(...otherOut.version));
    long.otherSelect.push(Math.max(...otherOut.select));
    long.longMs.push(mainOut.longMs);

    await sleep(1000);
    const t1 = Date.now() + 1500;
    await inPage('overview', `const [t1, db] = args, b = window.__bench;
      b.out = { version: [], select: [] };
      localStorage.removeItem('bench-big-done');
      b.running = (async () => {
        await b.at(t1);
        while (localStorage.getItem('bench-big-done') === null) {
          await b.ping(db, b.out);
          await new Promise((r) => setTimeout(r, 100));
        }
      })();`, t1, DB);
    await inPage('main', `const [t1, db, query] = args, b = window.__bench;
      await b.at(t1);
      b.big = null;
      b.invoke('plugin:sql|select', { db, query, values: [] }).then((answer) => {
        localStorage.setItem('bench-big-done', '1');
        b.big = { ms: answer.ms, value: answer.value };
      });`, t1, DB, BIG_QUERY);
    await inPage('main', `const b = window.__bench;
      while (!b.big) await new Promise((r) => setTimeout(r, 50));`);
    const pingsOut = await inPage('overview', 'await window.__bench.running; return window.__bench.out;');
    // Its size once the pings are done, so that the encoding delays none of them.
    const bigOut = await inPage('main', `const big = window.__bench.big;
      return { ms: big.ms, rows: big.value.length, bytes: JSON.stringify(big.value).length };`);
    big.otherVersion.push(Math.max(...pingsOut.version));
    big.otherSelect.push(Math.max(...pingsOut.select));
    big.pings.push(pingsOut.version.length);
    big.bigMs.push(bigOut.ms);
    big.bytes = bigOut.bytes;
  }

  console.log(`answers while one page has a long command out, ${RUNS} runs (slowest per run: median, range; goal <= 50 ms)`);
  console.log(`  a select of ${figure(long.longMs)}, ${longRows} rows counted`);
  console.log(`    same window,  app|version:   ${figure(long.mainVersion)}`);
  console.log(`    same window,  SELECT 1:      ${figure(long.mainSelect)}`);
  console.log(`    other window, app|version:   ${figure(long.otherVersion)}`);
  console.log(`    other window, SELECT 1:      ${figure(long.otherSelect)}`);
  console.log(`  a select answering ${(big.bytes / 1e6).toFixed(0)} MB in ${figure(big.bigMs)}, ${median(big.pings)} pings`);
  console.log(`    other window, app|version:   ${figure(big.otherVersion)}`);
  console.log(`    other window, SELECT 1:      ${figure(big.otherSelect)}`);
} finally {
  await pell.stop();
}
