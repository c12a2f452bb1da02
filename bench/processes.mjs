// The processes of a program the benches start by hand: the tree below it (its
// web and network processes included), their CPU time, and ending them.
import { readdirSync, readFileSync } from 'node:fs';
import { sleep } from '../tests/e2e/harness.js';

// `pid` and every process below it, at any depth.
export function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) || []));
  return all;
}

// User and system CPU time of each process of the tree, in clock ticks, by pid.
export function cpuTicks(pid) {
  const ticks = new Map();
  for (const p of descendants(pid)) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks.set(p, Number(fields[11]) + Number(fields[12])); // utime, stime
    } catch {
      // ended meanwhile
    }
  }
  return ticks;
}

export async function stopTree(child) {
  const pids = descendants(child.pid);
  for (const p of pids.reverse()) {
    try {
      process.kill(p, 'SIGTERM');
    } catch {
      // gone already
    }
  }
  await sleep(300);
  for (const p of pids) {
    try {
      process.kill(p, 'SIGKILL');
    } catch {
      // gone already
    }
  }
}
