// Saves that fail for a reason of the user's machine, in the real program with
// each fault made real and confirmed: a full data disk (a small tmpfs, filled),
// another program's exclusive lock on pell.db (sqlite3 holding BEGIN
// EXCLUSIVE), the data folder removed while the program runs, an export into
// a full download folder and a forced pull into a full data disk. The list
// shows what is stored (the row that was not stored marked 未保存), the user is
// told once what is wrong, and saving again once the fault is gone stores the
// to-do. The inbox marks and stores its items in the same way.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, rmSync, statSync, truncateSync, writeSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { alive, makeHome, waitFor } from './harness.js';
import { page } from './ui_helpers.js';
import { day, eventually, exportAll, execute, openMain, recordToasts, sql, titles, toasts, typeTodo } from './todo_helpers.js';
import { DAV_PASSWORD, DAV_USER, startRclone } from './webdav_server.js';

// A tmpfs of `mib` MiB on `dir` (made when missing); false when this run may not mount.
function mountTmpfs(dir, mib) {
  mkdirSync(dir, { recursive: true });
  const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', `size=${mib}m,mode=0700`, 'tmpfs', dir]);
  return mounted.status === 0;
}
const unmount = (dir) => spawnSync('umount', ['-l', dir]);
const canMount = (() => {
  const probe = mkdtempSync(join(tmpdir(), 'pell-mount-probe-'));
  const ok = mountTmpfs(probe, 1);
  if (ok) unmount(probe);
  rmSync(probe, { recursive: true, force: true });
  return ok;
})();
const needsMount = { skip: canMount ? false : 'mounting a tmpfs is not permitted here (run as root)' };

// Fills the file system of `dir` to the last byte with one file; answers its path.
function fill(dir) {
  const file = join(dir, 'filler.bin');
  const fd = openSync(file, 'w');
  const chunk = Buffer.alloc(64 * 1024, 1);
  try {
    for (const size of [64 * 1024, 4096, 512, 1]) {
      for (;;) {
        try {
          writeSync(fd, chunk, 0, size);
        } catch (error) {
          if (error.code !== 'ENOSPC') throw error;
          break;
        }
      }
    }
  } finally {
    closeSync(fd);
  }
  return file;
}

// Runs `body(pell, dir)` on the program started on a fresh home whose folder
// `sub` is a tmpfs of `mib` MiB; `prepare(home)` runs before the start.
async function onTmpfs(sub, mib, body, prepare = () => {}) {
  const home = makeHome();
  const dir = join(home.HOME, sub);
  prepare(home);
  assert.ok(mountTmpfs(dir, mib));
  let pell;
  try {
    pell = await openMain({ home, tour: true });
    await body(pell, dir);
  } finally {
    await pell?.stop();
    unmount(dir);
    rmSync(home.HOME, { recursive: true, force: true });
  }
}

// The standing message of a failed save: {kind, message}, or null.
const notice = (pell) =>
  pell.script(`const n = document.querySelector('[data-testid="save-notice"]');
    return n ? { kind: n.dataset.kind, message: n.querySelector('[data-testid="save-notice-message"]').textContent } : null`);
const notices = (pell) => pell.script(`return document.querySelectorAll('[data-testid="save-notice"]').length`);
// The titles of the shown rows marked 未保存 (`row`: the main list's or the inbox's).
const unsavedTitles = (pell, row = 'todo-row') =>
  pell.script(`return [...document.querySelectorAll('[data-testid="${row}"]')]
    .filter((row) => row.querySelector('[data-testid="todo-unsaved"]'))
    .map((row) => (row.querySelector('[data-testid="todo-title"]')?.textContent ?? row.querySelector('input')?.value))`);
const storedTitles = async (pell, table = 'todos') =>
  (await sql(pell, `SELECT title FROM ${table} WHERE title <> '' ORDER BY sort_order`)).map((row) => row.title);

// Clicks + (`add`: the main list's or the inbox's) and types `title` key by key,
// as the user does; the row stays in edit.
async function startTodo(pell, title, add = 'add-todo') {
  await pell.driver.findElement(By.css(`[data-testid="${add}"]`)).click();
  const input = await waitFor(
    async () => {
      const active = await pell.driver.switchTo().activeElement();
      return (await active.getAttribute('data-testid')) === 'todo-title-input' && active;
    },
    { what: 'the new row to take the keys' },
  );
  await input.sendKeys(title);
  await waitFor(async () => (await input.getAttribute('value')) === title, { what: `"${title}" typed` });
}

// The list shows the stored rows, and the rows not stored only marked so.
async function shownAsStored(pell, unsaved) {
  await eventually(() => unsavedTitles(pell), unsaved, 'the rows marked 未保存');
  const shown = (await titles(pell)).filter((title) => title !== '' && !unsaved.includes(title));
  assert.deepEqual(shown, await storedTitles(pell), 'the unmarked rows are the stored ones');
}

// 重试 while the message stands: the program's own retry may have stored it first.
async function saveAgain(pell) {
  const retry = await pell.driver.findElements(By.css('[data-testid="save-notice-retry"]'));
  if (retry.length > 0) await retry[0].click().catch(() => {});
  await waitFor(async () => (await notice(pell)) === null, { what: 'the message to go after the save' });
}

// Another program (the sqlite3 shell) holding BEGIN EXCLUSIVE on the program's
// pell.db until `letGo()`.
async function holdExclusive(pell) {
  const holder = spawn('sqlite3', [join(pell.home.HOME, 'data', 'pell.db')], { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  holder.stdout.on('data', (chunk) => (out += chunk));
  holder.stdin.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
  await waitFor(() => out.includes('held'), { what: 'sqlite3 to hold the lock' });
  let held = true;
  return {
    async letGo() {
      if (!held) return;
      held = false;
      holder.stdin.end('ROLLBACK;\n');
      await new Promise((resolve) => holder.on('exit', resolve));
    },
    kill: () => held && holder.kill('SIGKILL'),
  };
}

const errorToasts = async (pell) => (await toasts(pell)).filter((text) => text.includes('失败'));

describe('a save that fails', () => {
  test('on a full data disk shows the row as not saved, names the disk, and stores it once space is freed', needsMount, () =>
    onTmpfs('data', 4, async (pell, data) => {
      await recordToasts(pell);
      await typeTodo(pell, '已存的');
      // The log emptied, so that the next write has to grow it; then the disk filled.
      await execute(pell, 'PRAGMA wal_checkpoint(TRUNCATE)');
      const filler = fill(data);

      await startTodo(pell, '磁盘满时写的');
      const told = await waitFor(() => notice(pell), { what: 'the message of the failed save' });
      assert.equal(told.kind, 'disk-full', 'the fault met is the full disk');
      assert.match(told.message, /磁盘已满/);
      await shownAsStored(pell, ['磁盘满时写的']);
      assert.deepEqual(await storedTitles(pell), ['已存的']);
      assert.equal(await notices(pell), 1);
      assert.deepEqual(await errorToasts(pell), [], 'no toast beside the message');

      rmSync(filler);
      await saveAgain(pell);
      await eventually(() => storedTitles(pell), ['已存的', '磁盘满时写的'], 'the stored rows after saving again');
      await shownAsStored(pell, []);
      assert.deepEqual(await sql(pell, 'PRAGMA integrity_check'), [{ integrity_check: 'ok' }]);
    }));

  test("against another program's exclusive lock fails within 10 s with one message, and stores once it is let go", async (t) => {
    const pell = await openMain();
    let lock;
    try {
      await recordToasts(pell);
      await typeTodo(pell, '先存的');
      lock = await holdExclusive(pell);

      const started = Date.now();
      await startTodo(pell, '被锁时写的标题');
      const told = await waitFor(() => notice(pell), { timeout: 20000, what: 'the message of the failed save' });
      const seconds = (Date.now() - started) / 1000;
      assert.equal(told.kind, 'in-use', 'the fault met is the lock');
      assert.match(told.message, /正被其他程序占用/);
      t.diagnostic(`the failed add was told after ${seconds.toFixed(1)} s`);
      assert.ok(seconds < 10, `told after ${seconds} s`);
      await shownAsStored(pell, ['被锁时写的标题']);
      assert.equal(await notices(pell), 1);
      assert.deepEqual(await errorToasts(pell), [], 'no toast per key beside the message');

      await lock.letGo();
      await saveAgain(pell);
      await eventually(() => storedTitles(pell), ['先存的', '被锁时写的标题'], 'the stored rows after saving again');
      await shownAsStored(pell, []);
      assert.deepEqual(await errorToasts(pell), []);
    } finally {
      lock?.kill();
      await pell.stop();
    }
  });

  test("in the inbox, against another program's lock, marks the new item 未保存 and stores it once let go", async () => {
    const pell = await openMain();
    let lock;
    try {
      await pell.driver.findElement(By.css('button[title="收集箱"]')).click();
      await pell.switchTo('draft');
      lock = await holdExclusive(pell);
      await startTodo(pell, '被锁时收集的', 'add-draft');
      const told = await waitFor(() => notice(pell), { timeout: 20000, what: 'the message of the failed save' });
      assert.equal(told.kind, 'in-use');
      await eventually(() => unsavedTitles(pell, 'draft-row'), ['被锁时收集的'], 'the inbox item marked 未保存');
      assert.deepEqual(await storedTitles(pell, 'draft_todos'), []);

      await lock.letGo();
      await saveAgain(pell);
      await eventually(() => storedTitles(pell, 'draft_todos'), ['被锁时收集的'], 'the inbox item after saving again');
      await eventually(() => unsavedTitles(pell, 'draft-row'), [], 'no inbox item marked');
    } finally {
      lock?.kill();
      await pell.stop();
    }
  });

  test('into a data folder removed while the program runs is refused, and the message names the folder', async () => {
    const pell = await openMain();
    try {
      await recordToasts(pell);
      await typeTodo(pell, '删除前的');
      const data = join(pell.home.HOME, 'data');
      rmSync(data, { recursive: true, force: true });
      assert.equal(existsSync(data), false);

      await startTodo(pell, '文件夹没了');
      const told = await waitFor(() => notice(pell), { what: 'the message of the refused save' });
      assert.equal(told.kind, 'gone');
      assert.ok(told.message.includes(`数据文件夹 ${data} 已不存在`), told.message);
      await eventually(() => unsavedTitles(pell), ['文件夹没了'], 'the row marked 未保存');
      assert.deepEqual(await errorToasts(pell), []);
    } finally {
      await pell.stop();
    }
  });
});

// The tray's 退出, as the tray menu sends it to the pages.
const quitFromTray = (pell) => pell.call('plugin:event|emit', { event: 'quit', payload: '' });
const dialogText = (pell) =>
  pell.script(`return [...document.querySelectorAll('[role="alertdialog"], [role="dialog"]')].map((d) => d.textContent).join('')`);
const clickDialogButton = async (pell, text) =>
  (await pell.driver.findElement(By.xpath(`//*[@role="alertdialog" or @role="dialog"]//button[normalize-space()="${text}"]`))).click();

describe("what another program's lock left unstored", () => {
  test('is stored by the program itself once the lock ends, with what was typed, and stays after a quit and a new start', async () => {
    const home = makeHome();
    let pell = await openMain({ home, tour: true });
    let lock;
    try {
      await typeTodo(pell, '先存的');
      lock = await holdExclusive(pell);
      await startTodo(pell, '锁中-0');
      await waitFor(() => notice(pell), { timeout: 20000, what: 'the message of the failed save' });
      await eventually(() => unsavedTitles(pell), ['锁中-0'], 'the row marked 未保存');
      await lock.letGo();
      // Nobody touches anything: stored by itself, and the mark and the message go.
      await eventually(() => storedTitles(pell), ['先存的', '锁中-0'], 'the row stored by itself');
      await eventually(() => unsavedTitles(pell), [], 'no row marked');
      await waitFor(async () => (await notice(pell)) === null, { what: 'the message to go' });

      // Held again while one more is typed; the user's next add once let go stores both.
      await pell.driver.findElement(By.css('[data-testid="todo-title-input"]')).sendKeys('\uE00C'); // Escape
      lock = await holdExclusive(pell);
      await startTodo(pell, '锁中-1');
      await waitFor(() => notice(pell), { timeout: 20000, what: 'the message of the second failed save' });
      await lock.letGo();
      await startTodo(pell, '之后的');
      const all = ['先存的', '锁中-0', '锁中-1', '之后的'];
      await eventually(() => storedTitles(pell), all, 'every row stored');
      await eventually(() => unsavedTitles(pell), [], 'no row marked');
      assert.equal(await notice(pell), null, 'the message is gone');

      // Nothing waits: the tray's 退出 quits at once, and a new start lists all of it.
      const pid = pell.programPid;
      await quitFromTray(pell);
      await waitFor(() => !alive(pid), { what: 'the program to quit' });
      await pell.stop();
      pell = await openMain({ home });
      await eventually(async () => (await titles(pell)).filter((t) => t !== ''), all, 'the list after a new start');
      assert.deepEqual(await sql(pell, "SELECT count(*) AS n FROM todos WHERE title = ''"), [{ n: 0 }], 'no empty to-do');
    } finally {
      lock?.kill();
      await pell?.stop();
      rmSync(home.HOME, { recursive: true, force: true });
    }
  });

  test('makes a quit try once more and then ask how many changes would be lost: 留下 keeps the program', async () => {
    const pell = await openMain();
    let lock;
    try {
      lock = await holdExclusive(pell);
      await startTodo(pell, '退出前的');
      await waitFor(() => notice(pell), { timeout: 20000, what: 'the message of the failed save' });
      await quitFromTray(pell);
      await waitFor(async () => (await dialogText(pell)).includes('还有 1 条修改没有保存到数据库'), {
        timeout: 40000,
        what: 'the box naming the change a quit would lose',
      });
      await clickDialogButton(pell, '留下');
      await waitFor(async () => (await dialogText(pell)) === '', { what: 'the box to close' });
      assert.ok(alive(pell.programPid), '留下 keeps the program');
      await eventually(() => unsavedTitles(pell), ['退出前的'], 'the row still marked');

      // Let go: stored by itself; a quit then asks nothing.
      await lock.letGo();
      await eventually(() => storedTitles(pell), ['退出前的'], 'the row stored by itself');
      const pid = pell.programPid;
      await quitFromTray(pell);
      await waitFor(() => !alive(pid), { what: 'the program to quit' });
    } finally {
      lock?.kill();
      await pell.stop();
    }
  });
});

describe('a move between the inbox and a day on a full data disk', () => {
  const TODAY = day(0).number;
  const rowsOf = async (pell, table) => (await sql(pell, `SELECT id, parent_id FROM ${table} ORDER BY id`)).map((r) => `${r.id}<${r.parent_id ?? ''}`);
  const moveFamily = (pell) =>
    page(pell, `async (p, date) => {
      const drafts = (await p.dbService.db.select('SELECT * FROM draft_todos ORDER BY sort_order'))
        .map((d) => ({ ...d, completed: d.completed === 1 }));
      const item = drafts.find((d) => d.id === 'p');
      await p.moveDraftToDate({ ...item, children: drafts.filter((d) => d.parent_id === 'p') }, date, 1);
      return 'moved';
    }`, TODAY).catch((error) => error.message);

  test('stores none of the family, and all of it once there is room', needsMount, () =>
    onTmpfs('data', 4, async (pell, data) => {
      const insert = 'INSERT INTO draft_todos (id, title, completed, sort_order, content, parent_id) VALUES ($1, $2, 0, 1, $3, $4)';
      await execute(pell, insert, ['p', '收集的', null, null]);
      await execute(pell, insert, ['c', '带长描述的子项', '长'.repeat(200000), 'p']);
      await execute(pell, 'PRAGMA wal_checkpoint(TRUNCATE)');
      // Room for the small item, not for its sub-item's description.
      const filler = fill(data);
      truncateSync(filler, statSync(filler).size - 256 * 1024);

      assert.match(await moveFamily(pell), /full|磁盘/);
      assert.deepEqual(await rowsOf(pell, 'todos'), [], 'nothing landed on the day');
      assert.deepEqual(await rowsOf(pell, 'draft_todos'), ['c<p', 'p<'], 'the inbox holds the whole family');
      await eventually(() => titles(pell), [], 'the list shows nothing of it');
      // The small item alone would have fitted: the family failed as one.
      await execute(pell, "UPDATE draft_todos SET title = '收集的' WHERE id = 'p'");

      rmSync(filler);
      assert.equal(await moveFamily(pell), 'moved');
      assert.deepEqual(await rowsOf(pell, 'todos'), ['c<p', 'p<'], 'the family on the day');
      assert.deepEqual(await rowsOf(pell, 'draft_todos'), [], 'the inbox empty');
      await eventually(() => titles(pell), ['收集的'], 'the list shows the item');
      assert.deepEqual(await sql(pell, 'PRAGMA integrity_check'), [{ integrity_check: 'ok' }]);
    }));
});

describe('an export into a full download folder', () => {
  // The user's download folder, as xdg-user-dirs names it.
  const namingDownloads = (home) =>
    writeFileSync(join(home.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/导出的文件"\n');

  test('says that the file could not be written', needsMount, () =>
    onTmpfs('导出的文件', 1, async (pell, downloads) => {
      await typeTodo(pell, '要导出的');
      fill(downloads);
      await recordToasts(pell);
      await exportAll(pell, 'export-markdown');
      const failed = await waitFor(async () => (await errorToasts(pell))[0], { what: 'the failure to be told' });
      assert.equal(failed, `导出失败：文件 ${join(downloads, '待办（全部）.md')} 没能写入（磁盘已满）`);
      assert.deepEqual(
        readdirSync(downloads).filter((name) => name !== 'filler.bin'),
        [],
        'no part of the file is left behind',
      );
    }, namingDownloads));
});

describe('a forced pull into a full data disk', () => {
  let dav;
  before(async () => (dav = await startRclone()));
  after(async () => dav?.stop());

  test('names the full disk instead of the digest', needsMount, () =>
    onTmpfs('data', 4, async (pell, data) => {
      const options = { protocol: 'webdav', url: dav.url, username: DAV_USER, password: DAV_PASSWORD };
      assert.equal(await pell.call('plugin:sync-data|start_sync', { options: { ...options, force: 'push' } }), 'push');
      // A change here, so that the pull has something to replace; then the disk filled.
      await typeTodo(pell, '推送之后的');
      fill(data);
      const answer = await pell
        .call('plugin:sync-data|start_sync', { options: { ...options, force: 'pull' } })
        .then((value) => ({ value }), (error) => ({ error: error.message }));
      assert.deepEqual(answer, { error: '数据文件夹所在的磁盘已满，请释放磁盘空间后再同步' });
      assert.deepEqual(await storedTitles(pell), ['推送之后的'], 'the local database is as it was');
    }));
});
