// Figures of the host beside plain WebKitGTK (see host_bench for how to run):
// command round trip vs. a small asset fetch from the same page, launch to
// main window shown vs. a minimal WebKitGTK window, and memory (RSS and PSS
// over every process, web processes included) vs. that minimal window.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeHome, sleep, startPell, waitFor } from '../tests/e2e/harness.js';
import { descendants, stopTree } from './processes.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const LAUNCHES = Number(process.env.BENCH_LAUNCHES || 5);
const CALLS = Number(process.env.BENCH_CALLS || 600);
const SETTLE_MS = 3000;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// RSS and PSS in KiB summed over a process and all its descendants.
function memory(pid) {
  let rss = 0;
  let pss = 0;
  for (const p of descendants(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)[1]);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
    } catch {
      // ended meanwhile
    }
  }
  return { rss, pss };
}

function windowShown(title) {
  try {
    execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { stdio: 'pipe' });
    return true;
  } catch {
    return false;
  }
}

// Launches `command`, times until a window titled `title` is mapped, then
// measures memory once the start has settled.
async function launch(command, args, title) {
  const home = makeHome();
  const started = process.hrtime.bigint();
  const child = spawn(command, args, { env: { ...process.env, ...home, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' }, stdio: 'ignore' });
  try {
    await waitFor(() => windowShown(title), { timeout: 30000, interval: 5, what: `window "${title}"` });
    const shownMs = Number(process.hrtime.bigint() - started) / 1e6;
    await sleep(SETTLE_MS);
    return { shownMs, ...memory(child.pid) };
  } finally {
    await stopTree(child);
    rmSync(home.HOME, { recursive: true, force: true });
  }
}

async function roundTrips() {
  const pell = await startPell();
  try {
    await sleep(1000);
    return await pell.driver.executeAsyncScript(
      `const [calls, done] = arguments;
       // The page's clock is coarse (about 1 ms), so batches are timed.
       const time = async (request) => {
         const batch = 20, samples = [];
         for (let b = 0; b < calls / batch; b++) {
           const start = performance.now();
           for (let i = 0; i < batch; i++) await (await request()).text();
           samples.push((performance.now() - start) / batch);
         }
         samples.sort((a, b) => a - b);
         return samples[samples.length >> 1];
       };
       (async () => {
         const command = () => fetch('pell://localhost/__ipc__/' + encodeURIComponent('plugin:app|version'),
                                     { method: 'POST', body: '{}' });
         const asset = () => fetch('pell://localhost/index.html', { cache: 'no-store' });
         await time(command); await time(asset);  // warm both paths
         done({ command: await time(command), asset: await time(asset) });
       })().catch((e) => done({ error: String(e) }));`,
      CALLS,
    );
  } finally {
    await pell.stop();
  }
}

function row(what, ours, base, unit) {
  const ratio = ours / base;
  console.log(`${what.padEnd(34)} pell ${ours.toFixed(3).padStart(9)} ${unit}   baseline ${base.toFixed(3).padStart(9)} ${unit}   ratio ${ratio.toFixed(2)}${ratio <= 1.3 ? '' : '  (over 1.3)'}`);
}

const pellBinary = process.env.PELL_BINARY;
const page = mkdtempSync(join(tmpdir(), 'pell-bench-'));
writeFileSync(join(page, 'index.html'), '<!doctype html><meta charset="utf-8"><title>static</title><p>Pell 待办</p>');

const trips = await roundTrips();
if (trips.error) throw new Error(trips.error);

const ours = [];
const base = [];
for (let i = 0; i < LAUNCHES; i++) {
  ours.push(await launch(pellBinary, [], 'Pell 待办'));
  base.push(await launch('/usr/bin/python3', [join(here, 'host_bench_minimal.py'), `file://${page}/index.html`], 'bench-minimal'));
}
rmSync(page, { recursive: true, force: true });

console.log(`host_bench: ${CALLS} calls each, ${LAUNCHES} launches each (medians)`);
row('command round trip vs asset fetch', trips.command, trips.asset, 'ms');
row('launch to main window shown', median(ours.map((r) => r.shownMs)), median(base.map((r) => r.shownMs)), 'ms');
row('memory RSS, all processes', median(ours.map((r) => r.rss)) / 1024, median(base.map((r) => r.rss)) / 1024, 'MiB');
row('memory PSS, all processes', median(ours.map((r) => r.pss)) / 1024, median(base.map((r) => r.pss)) / 1024, 'MiB');
