// The resident memory of a running process, read from /proc, for tests that
// bound what one operation may add. The peak is reset before the operation and
// read after it, so the figure holds whatever the machine's load.
import { readFileSync, writeFileSync } from 'node:fs';

function statusKb(pid, field) {
  const match = readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
  if (!match) throw new Error(`no ${field} in /proc/${pid}/status`);
  return Number(match[1]);
}

// Runs `operation` and answers its result with `growthMb`: how far the
// process's resident memory rose above where it stood when it began.
export async function peakGrowth(pid, operation) {
  writeFileSync(`/proc/${pid}/clear_refs`, '5'); // the peak starts again from now
  const before = statusKb(pid, 'VmRSS');
  const result = await operation();
  const peak = statusKb(pid, 'VmHWM');
  return { result, growthMb: (peak - before) / 1024 };
}
