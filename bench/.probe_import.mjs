import { sleep, waitFor } from '../tests/e2e/harness.js';
import { openMain, putClipboard } from '../tests/e2e/todo_helpers.js';
const lines = Number(process.argv[2] ?? 2000);
const pell = await openMain({ tour: true });
try {
  const out = [];
  for (let i = 1; out.length < lines; i++) { out.push(`${i}. 导入${i}`); for (let k = 1; k <= 4; k++) out.push(`  - [ ] 子项${k}`); }
  for (let run = 0; run < 2; run++) {
  await putClipboard(out.join('\n'));
  await (await pell.driver.findElement({ css: '[data-testid="tool-menu-button"]' })).click();
  await (await waitFor(async () => (await pell.driver.findElements({ css: '[data-testid="tool-import"]' }))[0])).click();
  await (await waitFor(async () => (await pell.driver.findElements({ css: '[data-testid="tool-import-clipboard"]' }))[0])).click();
  await waitFor(() => pell.script(`return !!document.querySelector('[role="alertdialog"] textarea, [role="dialog"] textarea')`));
  await sleep(1000);
  await pell.driver.manage().setTimeouts({ script: 600000 });
  const r = await pell.driver.executeAsyncScript(`const done = arguments[0];
    const marks = {};
    const t0 = performance.now();
    const store = window.__pellPage.todoStore();
    store.$onAction(({ name, after }) => { if (name === 'addTodos') { marks.addStart = performance.now() - t0; after(() => marks.addEnd = performance.now() - t0); } });
    const realFetch = window.fetch;
    const calls = [];
    window.fetch = (url, init) => { const s = performance.now() - t0; const p = realFetch(url, init); p.then(() => calls.push([decodeURIComponent(String(url).split('__ipc__/')[1]), Math.round(s), Math.round(performance.now() - t0), (init && init.body || '').length])); return p; };
    const btn = [...document.querySelectorAll('[role="alertdialog"] button, [role="dialog"] button')].filter((b) => b.textContent.trim() === '确定').at(-1);
    const obs = new PerformanceObserver((l) => { for (const e of l.getEntries()) (marks.long ||= []).push([Math.round(e.startTime - t0), Math.round(e.duration)]); });
    try { obs.observe({ type: 'longtask', buffered: false }); } catch (e) { marks.nolong = String(e); }
    btn.click();
    marks.clickReturned = performance.now() - t0;
    const check = () => { if (document.querySelectorAll('[data-testid=todo-row]').length >= ${Math.ceil(lines/5)}) { marks.rows = performance.now() - t0; requestAnimationFrame(() => setTimeout(() => { marks.painted = performance.now() - t0; window.fetch = realFetch; setTimeout(() => done({ marks, calls }), 2000); }, 0)); } else requestAnimationFrame(check); };
    requestAnimationFrame(check);`);
  console.log(JSON.stringify(r.marks));
  console.log(r.calls.map((c) => c.join(' ')).join('\n'));
  await pell.call('plugin:sql|execute', { db: 'sqlite:pell.db', query: "DELETE FROM todos", values: [] });
  await pell.call('plugin:event|emit', { event: 'todos-postponed', payload: null });
  await sleep(3000);
  }
} finally { await pell.stop(); }
