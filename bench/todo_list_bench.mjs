// Prints how long the main window takes to load and draw the list of a day with
// 200 plain to-dos and 30 daily templates, beside the time its read statements
// take through the SQL service alone (goal: ratio <= 2). Not a test.
//
//   DISPLAY=... DBUS_SESSION_BUS_ADDRESS=... PELL_BINARY=build/host/shell/pell \
//     node bench/todo_list_bench.mjs [runs]
//
// Needs tests/e2e's packages (npm ci there). The rows it adds are removed again.
import { startPell, sleep, waitFor } from '../tests/e2e/harness.js';

const RUNS = Number(process.argv[2] ?? 8);
const PLAIN = 200;
const TEMPLATES = 30;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const pell = await startPell();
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
  await driver.manage().setTimeouts({ script: 120_000 });
  const result = await driver.executeAsyncScript(
    `const [today, runs, total, templates] = arguments;
    const done = arguments[arguments.length - 1];
    const select = (query, values) => window.__pell.invoke('plugin:sql|select', { db: 'sqlite:pell.db', query, values });
    const count = () => document.querySelectorAll('[data-testid=todo-row]').length;
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    (async () => {
      const tabs = [...document.querySelectorAll('[data-testid=week-tab]')];
      const todayTab = tabs.find((tab) => tab.dataset.date.replaceAll('-', '') === String(today));
      const otherTab = tabs.find((tab) => tab !== todayTab);
      const list = [];
      const alone = [];
      for (let run = 0; run < runs; run++) {
        otherTab.click();
        while (count() !== templates) await frame();
        await pause(1500);
        const start = performance.now();
        todayTab.click();
        while (count() < total) await frame();
        list.push(performance.now() - start);
        await pause(1500);
        const before = performance.now();
        await select('SELECT * FROM todos WHERE date = $1 AND repeat IS NULL ORDER BY sort_order ASC', [today]);
        const found = await select("SELECT * FROM todos WHERE repeat = 'daily' ORDER BY sort_order ASC", []);
        for (const template of found) {
          await select('SELECT * FROM todo_repeat_items WHERE todo_id = $1 AND date = $2', [template.id, today]);
        }
        alone.push(performance.now() - before);
      }
      done({ list, alone });
    })().catch((error) => done({ error: String(error) }));`,
    today,
    RUNS,
    PLAIN + TEMPLATES,
    TEMPLATES,
  );
  if (result.error) throw new Error(result.error);
  const list = median(result.list);
  const alone = median(result.alone);
  console.log(`main list, ${PLAIN} plain + ${TEMPLATES} repeating, ${RUNS} runs (medians)`);
  console.log(`  load and draw:            ${list.toFixed(1)} ms`);
  console.log(`  read statements alone:    ${alone.toFixed(1)} ms`);
  console.log(`  ratio:                    ${(list / alone).toFixed(2)} (goal <= 2)`);
} finally {
  await execute("DELETE FROM todo_repeat_items WHERE todo_id LIKE 'bench-%'").catch(() => {});
  await execute("DELETE FROM todos WHERE id LIKE 'bench-%'").catch(() => {});
  await pell.stop();
}
