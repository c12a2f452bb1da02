// Prints how the program's bulk work and years of data compare with their
// statements alone, each as a ratio measured in the same run. Not a test.
//
//   PELL_BINARY=build/host/shell/pell scripts/with-display.sh node bench/bulk_bench.mjs [runs]
//
// - import: 2,000 and 5,000 pasted lines (numbered lines, each followed by four
//   sub-to-dos) from 确定 until the toast shows and the list's area is full of
//   painted rows (every row in the page too: for information), beside the same rows inserted through the page's own SQL path in one
//   multi-row statement (goal <= 3), and the 5,000 figure per row beside the
//   2,000 one (goal <= 2.5: linear);
// - overview: a month with 300 to-dos on one day shown (the window full of
//   painted lines; all 300 in the page too, for information), beside the same
//   month empty (goal <= 2);
// - start-up: from the program's start to the main list shown, on 50,000 to-dos
//   over five years (1,000 repeating, 5,000 stored occurrences) beside an empty
//   database (goal <= 1.3); the memory of all the program's processes then,
//   likewise (goal <= 1.3);
// - exports of 全部 on that database (CSV, Markdown, HTML): from 确定 until the
//   file is saved, beside the export's selects alone (goal <= 3);
// - the day list (bench/todo_list_bench.mjs) on an empty database and on that
//   one (goal <= 2 on both);
// - auto-postpone on that database (its ~4,900 overdue to-dos), for information.
// Medians and ranges over `runs` (3 by default). Needs tests/e2e's packages.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { childPids, makeHome, sleep, waitFor } from '../tests/e2e/harness.js';
import { openMain, putClipboard } from '../tests/e2e/todo_helpers.js';
import { PAGE_TIMING } from './pageTiming.mjs';

const RUNS = Number(process.argv[2] ?? 3);
const DOWNLOADS = 'downloads';
const DB = 'sqlite:pell.db';
const PARKED_DATE = 20991231;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const range = (values, digits = 0) => `${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)}`;
const figure = (values, unit = 'ms', digits = 0) => `${median(values).toFixed(digits)} ${unit} (${range(values, digits)})`;
const ratioLine = (label, values, goal) =>
  console.log(`  ${label.padEnd(34)} ${median(values).toFixed(2)} (${range(values, 2)})${goal ? `  goal <= ${goal}` : ''}`);

const pad = (n) => String(n).padStart(2, '0');
const dateNumber = (d) => d.getFullYear() * 10000 + (d.getMonth() + 1) * 100 + d.getDate();
function shifted(days, from = new Date()) {
  const d = new Date(from);
  d.setHours(12, 0, 0, 0);
  d.setDate(d.getDate() + days);
  return d;
}

// A home whose first start is behind it (tour passed), with a download folder.
async function preparedHome(fill) {
  const home = makeHome();
  writeFileSync(join(home.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="$HOME/${DOWNLOADS}"\n`);
  const pell = await openMain({ home, tour: true });
  try {
    if (fill) await fill(pell);
  } finally {
    await pell.stop();
  }
  return home;
}

// Rows travel as one JSON value per statement: json_each keeps the text small.
async function insertRows(pell, table, columns, rows) {
  const picks = columns.map((_, i) => `value->>${i}`).join(', ');
  for (let at = 0; at < rows.length; at += 5000) {
    await pell.call('plugin:sql|execute', {
      db: DB,
      query: `INSERT INTO ${table} (${columns.join(', ')}) SELECT ${picks} FROM json_each($1) ORDER BY key`,
      values: [JSON.stringify(rows.slice(at, at + 5000))],
    });
  }
}

// 49,000 plain to-dos over the five years up to today (most of the past ones
// done), 1,000 repeating ones (a tenth daily, most weekly or monthly, four in five
// ended), and five stored, completed occurrences of each.
async function fillYears(pell) {
  const DAYS = 5 * 365;
  const plain = [];
  for (let i = 0; i < 49_000; i++) {
    const back = DAYS - Math.floor((i * DAYS) / 49_000);
    const date = dateNumber(shifted(-back));
    plain.push([`y${i}`, `往年的事 ${i}`, back > 0 && i % 10 !== 0 ? 1 : 0, date, (i % 27) + 1, i % 5 === 0 ? '一些说明' : null]);
  }
  await insertRows(pell, 'todos', ['id', 'title', 'completed', 'date', 'sort_order', 'content'], plain);
  const templates = [];
  const items = [];
  for (let i = 0; i < 1000; i++) {
    const start = shifted(-DAYS + Math.floor((i * DAYS) / 1000));
    const kind = i % 10 === 0 ? 'daily' : i % 10 < 7 ? 'weekly' : 'monthly';
    const days = kind === 'weekly' ? `,${(start.getDay() + 6) % 7},` : kind === 'monthly' ? `,${start.getDate() - 1},` : null;
    const ends = i % 5 !== 0 ? dateNumber(shifted(30 + (i % 270), start)) : null;
    templates.push([`r${i}`, `重复的事 ${i}`, 0, dateNumber(start), 100 + (i % 30), kind, days, dateNumber(start), ends]);
    for (let k = 0; k < 5; k++) {
      const on =
        kind === 'daily' ? shifted(k, start) : kind === 'weekly' ? shifted(7 * k, start) : new Date(start.getFullYear(), start.getMonth() + k, start.getDate(), 12);
      items.push([`ri${i}-${k}`, `r${i}`, `重复的事 ${i}`, 1, dateNumber(on), 100 + (i % 30), 0]);
    }
  }
  await insertRows(
    pell,
    'todos',
    ['id', 'title', 'completed', 'date', 'sort_order', 'repeat', 'repeat_days', 'repeat_start_date', 'repeat_end_date'],
    templates,
  );
  await insertRows(pell, 'todo_repeat_items', ['id', 'todo_id', 'title', 'completed', 'date', 'sort_order', 'deleted'], items);
}

// The proportional set size of the program and every process it started, in MB.
function programMemory(pid) {
  let kb = 0;
  for (const each of [pid, ...childPids(pid)]) {
    try {
      kb += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${each}/smaps_rollup`, 'utf8'))[1]);
    } catch {
      // ended meanwhile
    }
  }
  return kb / 1024;
}

async function startUp(home) {
  const start = Date.now();
  const pell = await openMain({ home, tour: false });
  const shown = Date.now() - start;
  await sleep(3000);
  const memory = programMemory(pell.programPid);
  await pell.stop();
  return { shown, memory };
}


async function element(pell, css) {
  return waitFor(async () => (await pell.driver.findElements({ css }))[0], { what: css, timeout: 20000 });
}
async function menu(pell, group, entry) {
  await (await element(pell, '[data-testid="tool-menu-button"]')).click();
  await (await element(pell, `[data-testid="tool-${group}"]`)).click();
  await (await element(pell, `[data-testid="tool-${entry}"]`)).click();
}
const dialogOpen = (pell, text) =>
  waitFor(
    () => pell.script(`return [...document.querySelectorAll('[role="alertdialog"], [role="dialog"]')].some((n) => n.textContent.includes(arguments[0]))`, text),
    { what: `the dialog ${text}`, timeout: 20000 },
  );
const CONFIRM = `[...document.querySelectorAll('[role="alertdialog"] button, [role="dialog"] button')].filter((b) => b.textContent.trim() === '确定').at(-1)`;

function importText(lines) {
  const out = [];
  for (let i = 1; out.length < lines; i++) {
    out.push(`${i}. 导入${i}`);
    for (let k = 1; k <= 4 && out.length < lines; k++) out.push(`  - [ ] 子项${k}`);
  }
  return out.join('\n');
}

async function timeImport(pell, lines) {
  await putClipboard(importText(lines));
  await menu(pell, 'import', 'import-clipboard');
  await dialogOpen(pell, '确定导入以下待办？');
  await pell.driver.manage().setTimeouts({ script: 600_000 });
  const result = await pell.driver.executeAsyncScript(
    `const [lines, done] = arguments;
    ${PAGE_TIMING}
    const toast = '已将 ' + lines + ' 条待办导入！';
    const top = Math.ceil(lines / 5);
    (async () => {
      const rowsShown = () => document.querySelectorAll('[data-testid=todo-row]');
      const scroller = document.querySelector('#todo-list > div');
      // The screen is full once the last drawn row reaches the list area's bottom.
      const screenFull = () => {
        const last = [...rowsShown()].at(-1);
        return !!last && last.getBoundingClientRect().bottom >= scroller.getBoundingClientRect().bottom;
      };
      const toasted = () => [...document.querySelectorAll('[role="status"]')].some((n) => n.textContent.includes(toast));
      const start = performance.now();
      ${CONFIRM}.click();
      const imported = await paintedWhen(() => toasted() && screenFull());
      const all = await paintedWhen(() => rowsShown().length === top);
      await pause(1000);
      // The same rows through the page's SQL path, in one multi-row statement.
      const today = window.__pellPage.date.todayNumber();
      const rows = [];
      const values = [];
      let parent = null;
      for (let i = 0; i < lines; i++) {
        const id = 'bulk-' + i;
        if (i % 5 === 0) parent = id;
        const at = values.length;
        rows.push('($' + (at + 1) + ', $' + (at + 2) + ', 0, $' + (at + 3) + ', $' + (at + 4) + ', $' + (at + 5) + ')');
        values.push(id, '直接' + i, today, i + 1, i % 5 === 0 ? null : parent);
      }
      const query = 'INSERT INTO todos (id, title, completed, date, sort_order, parent_id) VALUES ' + rows.join(', ');
      const before = performance.now();
      await window.__pellPage.dbService.db.execute(query, values);
      const alone = performance.now() - before;
      done({ imported: imported - start, all: all - start, alone });
    })().catch((error) => done({ error: String(error) }));`,
    lines,
  );
  if (result.error) throw new Error(result.error);
  await pell.call('plugin:sql|execute', { db: DB, query: "DELETE FROM todos WHERE id LIKE 'bulk-%' OR title LIKE '导入%' OR title LIKE '子项%'", values: [] });
  await pell.call('plugin:event|emit', { event: 'todos-postponed', payload: null });
  await waitFor(() => pell.script('return document.querySelectorAll("[data-testid=todo-row]").length === 0'), { what: 'the list emptied', timeout: 60000 });
  await sleep(1000);
  return result;
}

// The same month opened twice from the next one: with the 300 to-dos parked on a
// far date (empty), and with them on their day.
async function timeOverview(pell, busyDay) {
  const title = (d) => `${d.getFullYear()}年${d.getMonth() + 1}月`;
  const month = (k) => new Date(new Date().getFullYear(), new Date().getMonth() + k, 1, 12);
  const click = (name) => pell.script(`document.querySelector('button[title="${name}"]').click()`);
  const park = (date) =>
    pell.call('plugin:sql|execute', { db: DB, query: "UPDATE todos SET date = $1 WHERE id LIKE 'ov%'", values: [date] });
  const showMonth = async (k) => {
    await pell.script(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '回到本月').click()`);
    for (let i = 0; i < k; i++) await click('下个月');
    await waitFor(async () => (await pell.script('return document.querySelector(\'[data-testid="calendar-title"]\').textContent')) === title(month(k)), { what: `the month ${k} on` });
    await sleep(800);
  };
  const timed = (expected, busy) =>
    pell.driver.executeAsyncScript(
      `const [expected, busy, done] = arguments;
      ${PAGE_TIMING}
      (async () => {
        const lines = () => document.querySelectorAll('[data-date="' + busy + '"] [data-testid="calendar-todo"]');
        // The window is full once the busy day's last drawn line reaches its bottom.
        const screenFull = () => {
          const last = [...lines()].at(-1);
          return !!last && (lines().length === 300 || last.getBoundingClientRect().bottom >= window.innerHeight);
        };
        const titled = () => document.querySelector('[data-testid="calendar-title"]').textContent === expected;
        const start = performance.now();
        document.querySelector('button[title="上个月"]').click();
        const shown = await paintedWhen(() => titled() && (busy === null || screenFull()));
        const all = await paintedWhen(() => titled() && (busy === null || lines().length === 300));
        done({ shown: shown - start, all: all - start });
      })();`,
      expected,
      busy,
    );
  await park(PARKED_DATE);
  await showMonth(3);
  const empty = await timed(title(month(2)), null);
  await park(busyDay);
  await showMonth(3);
  const full = await timed(title(month(2)), String(busyDay));
  await sleep(800);
  return { empty: empty.shown, full: full.shown, fullAll: full.all };
}

const EXPORTS = [
  ['export-csv', 'CSV', '导出 CSV', '待办（全部）.csv'],
  ['export-markdown', 'Markdown', '导出 Markdown', '待办（全部）.md'],
  ['export-html', 'HTML', '导出 HTML', '待办（全部）.html'],
];

async function timeExport(pell, home, [entry, , title, name]) {
  const file = join(home.HOME, DOWNLOADS, name);
  rmSync(file, { force: true });
  await menu(pell, 'export', entry);
  await dialogOpen(pell, title);
  await (await pell.driver.findElement({ xpath: '//*[@role="radio"][normalize-space()="全部"]' })).click();
  await sleep(300);
  const clicked = await pell.script(`${CONFIRM}.click(); return Date.now()`);
  // Saved once the file is there and its size has held for a moment.
  let size = -1;
  let since = 0;
  let saved = 0;
  const deadline = Date.now() + 600_000;
  while (Date.now() < deadline) {
    const now = Date.now();
    const current = existsSync(file) ? statSync(file).size : -1;
    if (current > 0 && current === size) {
      if (now - since >= 300) {
        saved = since;
        break;
      }
    } else {
      size = current;
      since = now;
    }
    await sleep(10);
  }
  if (!saved) throw new Error(`${name} was not saved`);
  await pell.driver.manage().setTimeouts({ script: 600_000 });
  const alone = await pell.driver.executeAsyncScript(`const done = arguments[0];
    const db = window.__pellPage.dbService.db;
    const start = performance.now();
    Promise.all([
      db.select('SELECT * FROM todos WHERE repeat IS NULL ORDER BY sort_order ASC'),
      db.select('SELECT * FROM todo_repeat_items '),
    ]).then(() => done(performance.now() - start), (e) => done(-1));`);
  rmSync(file, { force: true });
  return { total: saved - clicked, alone, bytes: size };
}

// Every overdue to-do follows the setting, as with 自动延期 on.
async function timePostpone(pell) {
  await pell.driver.manage().setTimeouts({ script: 600_000 });
  const result = await pell.driver.executeAsyncScript(`const done = arguments[0];
    (async () => {
      await window.__pellPage.settingStore().saveSetting({ postponeAuto: 'true' });
      const start = performance.now();
      const moved = await window.__pellPage.todoStore().autoPostponeTodos();
      done({ moved, ms: Math.round(performance.now() - start) });
    })().catch((error) => done({ error: String(error) }));`);
  if (result.error) throw new Error(result.error);
  return result;
}

function dayListOn(home) {
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [new URL('./todo_list_bench.mjs', import.meta.url).pathname, '8'], {
      env: { ...process.env, PELL_BENCH_HOME: home.HOME },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.on('exit', (code) => (code === 0 ? resolve(out) : reject(new Error(`todo_list_bench exited with ${code}`))));
  });
}

const emptyHome = await preparedHome();
const largeHome = await preparedHome(fillYears);
try {
  const figures = { startEmpty: [], startLarge: [], memEmpty: [], memLarge: [] };
  for (let run = 0; run < RUNS; run++) {
    for (const [home, time, memory] of [
      [emptyHome, figures.startEmpty, figures.memEmpty],
      [largeHome, figures.startLarge, figures.memLarge],
    ]) {
      const { shown, memory: mb } = await startUp(home);
      time.push(shown);
      memory.push(mb);
    }
  }
  console.log(`start-up and memory, empty vs 50,000 to-dos over five years, ${RUNS} runs (medians, range)`);
  console.log(`  shown, empty:       ${figure(figures.startEmpty)}`);
  console.log(`  shown, large:       ${figure(figures.startLarge)}`);
  ratioLine('ratio shown large / empty:', figures.startLarge.map((t, i) => t / figures.startEmpty[i]), 1.3);
  console.log(`  memory, empty:      ${figure(figures.memEmpty, 'MB')}`);
  console.log(`  memory, large:      ${figure(figures.memLarge, 'MB')}`);
  ratioLine('ratio memory large / empty:', figures.memLarge.map((m, i) => m / figures.memEmpty[i]), 1.3);

  {
    const pell = await openMain({ home: largeHome, tour: false });
    try {
      await sleep(2000);
      console.log(`exports of 全部 on the large database, ${RUNS} runs`);
      for (const target of EXPORTS) {
        const totals = [];
        const alone = [];
        let bytes = 0;
        for (let run = 0; run < RUNS; run++) {
          const result = await timeExport(pell, largeHome, target);
          totals.push(result.total);
          alone.push(result.alone);
          bytes = result.bytes;
        }
        console.log(`  ${target[1].padEnd(9)} saved ${figure(totals)}, selects alone ${figure(alone)}, ${(bytes / 1e6).toFixed(1)} MB`);
        ratioLine(`ratio ${target[1]} / its selects:`, totals.map((t, i) => t / alone[i]), 3);
      }
    } finally {
      await pell.stop();
    }
  }

  {
    const pell = await openMain({ home: emptyHome, tour: false });
    try {
      const imports = { 2000: [], 5000: [] };
      const all = { 2000: [], 5000: [] };
      const alone = { 2000: [], 5000: [] };
      for (let run = 0; run < RUNS; run++) {
        for (const lines of [2000, 5000]) {
          const result = await timeImport(pell, lines);
          imports[lines].push(result.imported);
          all[lines].push(result.all);
          alone[lines].push(result.alone);
        }
      }
      console.log(`import from the clipboard, ${RUNS} runs`);
      for (const lines of [2000, 5000]) {
        console.log(`  ${lines} lines: shown ${figure(imports[lines])}, all rows ${figure(all[lines])}, one multi-row insert ${figure(alone[lines])}`);
        ratioLine(`ratio shown ${lines} / insert:`, imports[lines].map((t, i) => t / alone[lines][i]), 3);
        ratioLine(`ratio all rows ${lines} / insert:`, all[lines].map((t, i) => t / alone[lines][i]));
      }
      ratioLine('per row, 5000 / 2000:', imports[5000].map((t, i) => t / 5000 / (imports[2000][i] / 2000)), 2.5);
    } finally {
      await pell.stop();
    }
  }

  // A program of its own: the windows share one web process, and after the
  // imports (tens of thousands of rows drawn and removed in it) the overview's
  // timings were far more scattered (0.9 to 2.8 times the empty month, against
  // 1.2 to 1.9 here).
  {
    const pell = await openMain({ home: emptyHome, tour: false });
    try {
      const busy = new Date(new Date().getFullYear(), new Date().getMonth() + 2, 15, 12);
      const busyNumber = dateNumber(busy);
      const rows = Array.from({ length: 300 }, (_, i) => [`ov${i}`, `总览 ${i}`, i % 4 === 0 ? 1 : 0, busyNumber, i + 1]);
      await insertRows(pell, 'todos', ['id', 'title', 'completed', 'date', 'sort_order'], rows);
      await pell.driver.findElement({ css: 'button[title="总览"]' }).click();
      await pell.switchTo('overview');
      await element(pell, '[data-testid="calendar-grid"]');
      await sleep(1500);
      const empty = [];
      const full = [];
      const fullAll = [];
      for (let run = 0; run < RUNS; run++) {
        const result = await timeOverview(pell, busyNumber);
        empty.push(result.empty);
        full.push(result.full);
        fullAll.push(result.fullAll);
      }
      console.log(`overview, a month with 300 to-dos on one day vs the same month empty, ${RUNS} runs`);
      console.log(`  300 on one day: shown ${figure(full)}, all lines ${figure(fullAll)}; empty: ${figure(empty)}`);
      ratioLine('ratio shown 300 / empty:', full.map((t, i) => t / empty[i]), 2);
      ratioLine('ratio all lines 300 / empty:', fullAll.map((t, i) => t / empty[i]));
      await pell.call('plugin:sql|execute', { db: DB, query: "DELETE FROM todos WHERE id LIKE 'ov%'", values: [] });
    } finally {
      await pell.stop();
    }
  }

  for (const [what, home] of [['an empty', emptyHome], ['the large', largeHome]]) {
    console.log(`day list on ${what} database (bench/todo_list_bench.mjs):`);
    process.stdout.write((await dayListOn(home)).replace(/^/gm, '  '));
  }

  // Last, as it moves the large database's overdue to-dos to today.
  {
    const pell = await openMain({ home: largeHome, tour: false });
    try {
      await sleep(2000);
      const { moved, ms } = await timePostpone(pell);
      console.log(`auto-postpone on the large database: ${moved} to-dos moved (the overdue ones with their families) in ${ms} ms`);
    } finally {
      await pell.stop();
    }
  }
} finally {
  rmSync(emptyHome.HOME, { recursive: true, force: true });
  rmSync(largeHome.HOME, { recursive: true, force: true });
}
