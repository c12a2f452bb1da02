// A wall clock of the program's own that runs on and can be set either way, as a
// time service, a time-zone change or a suspend sets a real one: libfaketime
// preloaded into the program, and so into its web process, which inherits the
// environment. The clock is an offset from the real time in a file that every
// process reads anew at each reading of the clock (with a cache, the threads of
// one process were seen to read it apart for seconds); the steady (monotonic)
// clock stays real, as it does when a real clock is set.
import { chmodSync, existsSync, mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pellBinary, waitFor } from './harness.js';

const LIBRARY = '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1';

// `stderr`: a file that receives the program's standard error.
export function fakeClock({ stderr } = {}) {
  if (!existsSync(LIBRARY)) throw new Error(`${LIBRARY} is missing: install the Debian package libfaketime`);
  const dir = mkdtempSync(join(tmpdir(), 'pell-clock-'));
  const file = join(dir, 'offset.rc');
  const binary = join(dir, 'pell');
  let offset = 0; // whole seconds

  const write = () => {
    const next = join(dir, 'offset.next');
    writeFileSync(next, `${offset < 0 ? '-' : '+'}${Math.abs(offset)}\n`);
    renameSync(next, file); // a reader sees the old offset or the new one
  };
  write();
  const quote = (text) => `'${text.replaceAll("'", "'\\''")}'`;
  writeFileSync(binary, [
    '#!/bin/sh',
    `export LD_PRELOAD=${quote(LIBRARY)}`,
    `export FAKETIME_TIMESTAMP_FILE=${quote(file)}`,
    'export FAKETIME_NO_CACHE=1',
    'export FAKETIME_DONT_FAKE_MONOTONIC=1',
    `exec ${quote(pellBinary())} "$@"${stderr ? ` 2>>${quote(stderr)}` : ''}`,
    '',
  ].join('\n'));
  chmodSync(binary, 0o755);

  const clock = {
    binary,
    // The program's time now, in milliseconds since the epoch.
    now: () => Date.now() + offset * 1000,
    // Sets the program's clock to `date` (to the second).
    setTo(date) {
      offset = Math.round((date.getTime() - Date.now()) / 1000);
      write();
    },
    shift(ms) {
      offset += Math.round(ms / 1000);
      write();
    },
    // Waits until the page of the current window reads the clock as set.
    async reached(pell) {
      await waitFor(async () => Math.abs((await pell.script('return Date.now()')) - clock.now()) < 3000, {
        what: 'the page to read the clock as set',
      });
    },
    // A local day of the program's clock, `days` from its today, at hh:mm:ss.
    at(days, hh = 12, mm = 0, ss = 0) {
      const date = new Date(clock.now());
      date.setDate(date.getDate() + days);
      date.setHours(hh, mm, ss, 0);
      return date;
    },
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
  return clock;
}

// YYYYMMDD of a local date.
export const dateNumber = (date) => date.getFullYear() * 10000 + (date.getMonth() + 1) * 100 + date.getDate();
// "YYYY-MM-DD" of a local date.
export const dayText = (date) =>
  `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
// "HH:mm" of a local date.
export const timeText = (date) =>
  `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`;
