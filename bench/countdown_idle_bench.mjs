// Idle CPU of the program as a user starts it (no --automation), with the daily
// countdown (下班 at 18:00) on in one copy and off in the other, both running
// side by side on the same display, so that load on the machine falls on both
// alike. Goal: the copy with the countdown on at most 1.5 times the other. Not a test.
//
//   PELL_BINARY=build/host/shell/pell scripts/with-display.sh tests/e2e/node.sh bench/countdown_idle_bench.mjs [rounds]
//
// Each home is prepared once under automation (its first start and the tour
// behind it, the countdown stored or not), then every round starts both copies
// (in turn the one or the other first), lets them settle, and reads the CPU time
// of each program with its web and network processes over the same stretch.
import { execFileSync, spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import { makeHome, pellBinary, sleep, waitFor } from '../tests/e2e/harness.js';
import { execute, openMain } from '../tests/e2e/todo_helpers.js';
import { cpuTicks, descendants, stopTree } from './processes.mjs';

const ROUNDS = Number(process.argv[2] ?? 3);
const SAMPLE_MS = Number(process.env.BENCH_SAMPLE_MS ?? 60000);
const SETTLE_MS = Number(process.env.BENCH_SETTLE_MS ?? 15000);
const TICKS_PER_S = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const COUNTDOWN = [['countdown.title', '下班'], ['countdown.repeat', 'daily'], ['countdown.time', '18:00'],
  ['countdown.enable', 'true']];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function prepare(countdown) {
  const home = makeHome();
  const pell = await openMain({ home, tour: true });
  try {
    if (countdown) {
      for (const [key, value] of COUNTDOWN) {
        await execute(pell, 'INSERT INTO settings (key, value, updated_date) VALUES ($1, $2, $3)', [key, value, Date.now()]);
      }
      await pell.call('plugin:event|emit', { event: 'setting-updated' });
      await waitFor(async () => (await pell.script('return document.querySelector("#countdown").textContent'))
        .includes('距离下班还剩'), { what: 'the countdown running' });
    }
  } finally {
    await pell.stop();
  }
  return home;
}

function launch(home) {
  return spawn(pellBinary(), [], { env: { ...process.env, ...home, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' },
    stdio: 'ignore' });
}

// CPU seconds the tree used between two readings (processes started meanwhile count in full).
function used(before, after) {
  let ticks = 0;
  for (const [pid, total] of after) ticks += total - (before.get(pid) ?? 0);
  return ticks / TICKS_PER_S;
}

const homes = { on: await prepare(true), off: await prepare(false) };
const rounds = [];
try {
  for (let round = 0; round < ROUNDS; round++) {
    const order = round % 2 ? ['off', 'on'] : ['on', 'off'];
    const running = {};
    try {
      for (const which of order) running[which] = launch(homes[which]);
      // The web and the network process of each are up.
      await waitFor(() => order.every((which) => descendants(running[which].pid).length >= 3),
        { timeout: 60000, what: 'both programs with their web processes' });
      await sleep(SETTLE_MS);
      const before = { on: cpuTicks(running.on.pid), off: cpuTicks(running.off.pid) };
      const started = Date.now();
      await sleep(SAMPLE_MS);
      const seconds = (Date.now() - started) / 1000;
      const on = used(before.on, cpuTicks(running.on.pid)) / seconds * 100;
      const off = used(before.off, cpuTicks(running.off.pid)) / seconds * 100;
      rounds.push({ on, off });
      console.log(`round ${round + 1} (${order[0]} started first): countdown on ${on.toFixed(2)} %, off ${off.toFixed(2)} % of a core, ratio ${(on / off).toFixed(2)}`);
    } finally {
      for (const child of Object.values(running)) await stopTree(child);
    }
  }
} finally {
  for (const home of Object.values(homes)) rmSync(home.HOME, { recursive: true, force: true });
}

const ratio = median(rounds.map((r) => r.on / r.off));
console.log(`countdown_idle_bench: ${ROUNDS} rounds of ${SAMPLE_MS / 1000} s (medians)`);
console.log(`idle CPU, countdown on   ${median(rounds.map((r) => r.on)).toFixed(2)} % of a core`);
console.log(`idle CPU, countdown off  ${median(rounds.map((r) => r.off)).toFixed(2)} % of a core`);
console.log(`ratio on / off           ${ratio.toFixed(2)}${ratio <= 1.5 ? '' : '  (over 1.5)'}`);
