// Starting the program on a database, idling and quitting leave pell.db as it
// was, its modification time included: the sync decides by that time and the
// conflict dialog shows it as 本地修改时间, so it must be the time of the last
// change. One edit changes it. The device syncs against rclone, so the first
// silent run at start and its flush of the write-ahead log are part of it.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync, statSync, utimesSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { alive, makeHome, sleep, waitFor } from './harness.js';
import { openMain, typeTodo } from './todo_helpers.js';
import { DAV_PASSWORD, DAV_USER, startRclone } from './webdav_server.js';

// The idle stretch: past the 5-second debounce of a run after changes and the
// 5-second day check, the timers that could write on their own.
const IDLE_MS = 7000;
const THREE_DAYS_S = 3 * 24 * 3600;

// Quits as the tray's 退出 does (the pools close, the log is moved into the
// file) and waits for the program to end.
async function quit(pell) {
  // The session may end before the script's answer comes back.
  await pell.script("window.__pell.invoke('plugin:process|exit', { code: 0 }); return true").catch(() => {});
  await waitFor(() => !alive(pell.programPid), { timeout: 20000, what: 'the program to quit' });
  await pell.stop();
}

const syncState = (pell) => pell.script('return window.__pellPage.statusStore().status.sync ?? null');

// The start-up's silent run has answered: the settings were read, the log
// flushed and the server asked.
async function startedAndSynced(pell) {
  await waitFor(async () => {
    const sync = await syncState(pell);
    return sync && !sync.loading;
  }, { timeout: 30000, what: 'the first silent run to end' });
  const sync = await syncState(pell);
  assert.equal(sync.error ?? null, null, JSON.stringify(sync.error));
}

// The web processes of a killed program may still be writing their caches.
const removeHome = (home) => rmSync(home.HOME, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });

// A device with one to-do, pushed to a server of its own, whose program then
// ends as `end` ends it.
async function deviceWithData(dav, end) {
  const home = makeHome();
  const pell = await openMain({ home, tour: true });
  try {
    await typeTodo(pell, '买牛奶');
    await pell.script(`return window.__pellPage.settingStore().saveSetting({ sync: arguments[0] })`, {
      protocol: 'webdav', url: dav.url, username: DAV_USER, password: DAV_PASSWORD, interval: '-1',
    });
    // The push has ended once this device keeps the record the server holds.
    const record = (folder) => {
      const file = join(folder, 'sync_metadata.json');
      return existsSync(file) ? readFileSync(file, 'utf8') : null;
    };
    await waitFor(() => record(dav.root) !== null && record(dav.root) === record(join(home.HOME, 'data')), {
      timeout: 20000, what: 'the first push',
    });
  } finally {
    await end(pell);
  }
  return { home, database: join(home.HOME, 'data', 'pell.db') };
}

// Starts on the data as it is, with its last change three days back, idles
// and quits: pell.db is as it was, its time included. `synced`: the device
// syncs, and its first silent run at start answers before the idling.
async function idleStartLeavesTheFile(home, database, { synced = true } = {}) {
  const changed = Date.now() / 1000 - THREE_DAYS_S;
  utimesSync(database, changed, changed);
  const bytes = readFileSync(database);
  const before = statSync(database).mtimeMs;
  const pell = await openMain({ home });
  try {
    if (synced) await startedAndSynced(pell);
    await sleep(IDLE_MS);
    const log = `${database}-wal`;
    const logged = existsSync(log) ? statSync(log).size : 0;
    assert.ok(logged <= 32, `${logged} bytes wait in the write-ahead log after the start and the idling`);
    assert.equal(statSync(database).mtimeMs, before, 'pell.db was written while the program started and idled');
  } finally {
    await quit(pell);
  }
  // Quitting moves the log into the file: nothing to move, nothing written.
  assert.equal(statSync(database).mtimeMs, before, 'quitting wrote pell.db');
  assert.ok(readFileSync(database).equals(bytes), 'pell.db changed');
  return before;
}

test('a start with no edit leaves pell.db and its modification time; one edit changes them', async () => {
  const dav = await startRclone();
  const { home, database } = await deviceWithData(dav, quit);
  let pell;
  try {
    const before = await idleStartLeavesTheFile(home, database);
    pell = await openMain({ home });
    await startedAndSynced(pell);
    await typeTodo(pell, '写周报');
    await quit(pell);
    pell = null;
    assert.ok(statSync(database).mtimeMs > before + THREE_DAYS_S * 1000 - 600000, 'the edit left the old time');
  } finally {
    await pell?.stop();
    removeHome(home);
    await dav.stop();
  }
});

test('after a kill that left a log of pages pell.db holds already, a start with no edit leaves the time', async () => {
  // Flushed as the page does before a run, then killed before the run: the
  // log stays beside the file, as after a crash or a power cut.
  const home = makeHome();
  const database = join(home.HOME, 'data', 'pell.db');
  try {
    const pell = await openMain({ home, tour: true });
    await typeTodo(pell, '买牛奶');
    await pell.script('return window.__pellPage.flushDatabase()');
    process.kill(pell.programPid, 'SIGKILL');
    await pell.stop();
    assert.ok(statSync(`${database}-wal`).size > 32, 'the kill left no log');
    await idleStartLeavesTheFile(home, database, { synced: false });
  } finally {
    removeHome(home);
  }
});
