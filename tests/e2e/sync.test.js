// Synchronisation in the real program against a real WebDAV server (rclone):
// the silent run after changes, a run by hand that skips, a new computer's first
// run that takes the server's version without a question, a conflict on a
// second data directory settled with each of its buttons, the red mark with its tooltip
// (a conflict named as one, any other failure by its own text), the list
// reloading after a download and the interval timer; a server that is down,
// refuses the password or answers garbage leaves the database as it was and
// says so once.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { waitFor } from './harness.js';
import { clickText, eventually, openMain, recordToasts, sql, titles, toasts, typeTodo } from './todo_helpers.js';
import { DAV_PASSWORD, DAV_USER, closedPort, startGarbageServer, startRclone } from './webdav_server.js';

const page = (pell, body, ...args) => pell.driver.executeAsyncScript(
  `const done = arguments[arguments.length - 1];
   Promise.resolve((${body})(window.__pellPage, ...arguments)).then(() => done(null), (e) => done(String(e)))`,
  ...args,
);

// Chooses WebDAV on `url` and waits until the page's settings show it: the
// next change starts a silent run 5 s later.
async function useServer(pell, url, extra = {}) {
  await page(pell, (p, sync) => p.settingStore().saveSetting({ sync }), {
    protocol: 'webdav', url, username: DAV_USER, password: DAV_PASSWORD, ...extra,
  });
  await waitFor(() => pell.script('return window.__pellPage.settingStore().setting.sync?.url === arguments[0]', url), {
    what: 'the settings to show the server',
  });
}

// What every executed statement announces: schedules the silent run.
const announceChange = (pell) => pell.script("return window.__pell.emit('db-executed')");

// The sync button as shown: its tooltip and whether the red mark is drawn.
const syncButton = (pell) =>
  pell.script(`const button = document.querySelector('[data-testid="sync-button"]');
    return button && { tooltip: button.title, marked: !!button.querySelector('[data-testid="sync-error-mark"]') }`);

const remoteRecord = (root) => JSON.parse(readFileSync(join(root, 'sync_metadata.json'), 'utf8'));
const md5 = (file) => createHash('md5').update(readFileSync(file)).digest('hex');
const dialogText = (pell) =>
  pell.script(`return document.querySelector('[role="dialog"]')?.textContent ?? null`);

async function pressSync(pell) {
  await pell.driver.findElement(By.css('[data-testid="sync-button"]')).click();
}

let dav;
before(async () => (dav = await startRclone()));
after(async () => dav?.stop());

// Polls until the page's sync run state has settled on an error other than `previous`.
const settledError = (pell, previous) =>
  waitFor(
    () => pell.script(`const sync = window.__pellPage.statusStore().status.sync;
      return sync && !sync.loading && sync.error && JSON.stringify(sync.error) !== arguments[0] ? sync.error : null`,
      JSON.stringify(previous ?? null)),
    { timeout: 20000, what: 'the silent run to fail' },
  );

// The dialog's buttons in reading order on screen (rows top to bottom, each
// left to right), with the colour each is filled with.
const shownButtons = (pell) =>
  pell.script(`return [...document.querySelectorAll('[role="dialog"] button')]
    .map((button) => ({ text: button.textContent.trim(), box: button.getBoundingClientRect(),
                        fill: getComputedStyle(button).backgroundColor }))
    .sort((a, b) => (Math.abs(a.box.top - b.box.top) > 4 ? a.box.top - b.box.top : a.box.left - b.box.left))
    .map(({ text, fill }) => ({ text, fill }))`);

async function chooseInConflict(pell, button) {
  await pressSync(pell);
  const asked = await waitFor(() => dialogText(pell), { what: 'the conflict dialog' });
  assert.match(asked, /同步冲突/);
  assert.match(asked, /云端修改时间：\d{4}-\d\d-\d\d \d\d:\d\d:\d\d/);
  assert.match(asked, /本地修改时间：\d{4}-\d\d-\d\d \d\d:\d\d:\d\d/);
  // The main window is narrower than 640 px: the buttons stack in reverse, the
  // last confirm button on top and 取消 at the bottom, both versions in the
  // dialog's warning colour.
  const [remote, local, cancel] = await shownButtons(pell);
  assert.deepEqual([remote, local, cancel].map((b) => b?.text), ['采用云端版本', '采用本地版本', '取消'], 'the order on screen');
  assert.equal(local.fill, remote.fill, 'both versions take the dialog type\'s colour');
  assert.equal(local.fill, await pell.script(`const probe = document.createElement('div');
    probe.className = 'bg-destructive'; document.body.append(probe);
    const fill = getComputedStyle(probe).backgroundColor; probe.remove(); return fill`), 'the destructive colour');
  assert.notEqual(cancel.fill, remote.fill, 'the cancel button is outlined');
  await clickText(pell, button);
  await waitFor(async () => (await dialogText(pell)) === null, { what: 'the dialog to close' });
}

test('devices meet on one server: push, skip, a conflict settled each way, the interval timer', async () => {
  const first = await openMain();
  let second, third;
  try {
    await recordToasts(first);
    await typeTodo(first, '买牛奶');
    // Only the silent run of the 2-second timer: the server fills, no toast, no mark.
    await useServer(first, dav.url, { interval: '2' });
    await waitFor(() => existsSync(join(dav.root, 'sync_metadata.json')), { timeout: 20000, what: 'the first push' });
    assert.equal(remoteRecord(dav.root).version, 1);
    assert.equal(md5(join(dav.root, 'pell.db')), remoteRecord(dav.root).md5);
    await eventually(() => syncButton(first), { tooltip: '数据同步', marked: false }, 'a clean button');
    assert.deepEqual(await toasts(first), []);

    // By hand with nothing changed: a skip, reported as success.
    await pressSync(first);
    await eventually(() => toasts(first), ['同步成功！'], 'the success toast');
    assert.equal(remoteRecord(dav.root).version, 1);

    // A new computer with nothing of its own: its first silent run takes the
    // server's version, with no dialog and no mark, and the list reloads. The
    // sync settings that came with it (the first device's, the same server)
    // go on working: a run by hand is a success.
    const fresh = await openMain();
    try {
      await recordToasts(fresh);
      await useServer(fresh, dav.url);
      await eventually(() => titles(fresh), ['买牛奶'], "the new computer's list after its first sync");
      const freshRecord = join(fresh.home.HOME, 'data', 'sync_metadata.json');
      await waitFor(() => existsSync(freshRecord), { what: "the new computer's record" });
      assert.deepEqual(JSON.parse(readFileSync(freshRecord, 'utf8')), remoteRecord(dav.root));
      assert.equal(await dialogText(fresh), null);
      assert.deepEqual(await syncButton(fresh), { tooltip: '数据同步', marked: false });
      assert.deepEqual(await toasts(fresh), []);
      // Its 2-second timer came with the settings: a press that meets one of
      // its runs does nothing, so it is pressed until a run of its own reports.
      await waitFor(async () => (await toasts(fresh)).length > 0 || (await pressSync(fresh), false), {
        interval: 500, what: "the new computer's run by hand",
      });
      assert.ok((await toasts(fresh)).every((text) => text === '同步成功！'), String(await toasts(fresh)));
      assert.equal(await dialogText(fresh), null);
      assert.equal(remoteRecord(dav.root).version, 1);
    } finally {
      await fresh.stop();
    }

    // A second device with data of its own that never synced: its silent run
    // meets a conflict, shows no dialog and marks the button. The to-do comes
    // first: a run before it would find a new computer and take the server's.
    second = await openMain();
    await recordToasts(second);
    await typeTodo(second, '写周报');
    await useServer(second, dav.url);
    await eventually(() => syncButton(second), { tooltip: '数据同步冲突', marked: true }, 'the red mark');
    assert.equal(await dialogText(second), null);

    // 取消 keeps the mark; 采用云端版本 brings the server's database into the list.
    await chooseInConflict(second, '取消');
    assert.deepEqual(await syncButton(second), { tooltip: '数据同步冲突', marked: true });
    await chooseInConflict(second, '采用云端版本');
    await eventually(() => titles(second), ['买牛奶'], 'the pulled list');
    await eventually(() => syncButton(second), { tooltip: '数据同步', marked: false }, 'the mark cleared');
    await eventually(() => toasts(second), ['同步成功！'], 'the success toast after the download');

    // The second device changes and pushes; the first changes nothing, so only
    // its 2-second timer brings that version over.
    await typeTodo(second, '订机票');
    await waitFor(() => remoteRecord(dav.root).version === 2, { timeout: 20000, what: 'the second push' });
    await eventually(() => titles(first), ['买牛奶', '订机票'], "the first device's list after its timer");
    assert.deepEqual(await toasts(first), ['同步成功！']);

    // A third device keeps its own version: 采用本地版本 uploads its file.
    await second.stop();
    second = undefined;
    third = await openMain();
    await typeTodo(third, '订房间');
    await useServer(third, dav.url);
    await eventually(() => syncButton(third), { tooltip: '数据同步冲突', marked: true }, 'the third conflict');
    await chooseInConflict(third, '采用本地版本');
    await eventually(() => syncButton(third), { tooltip: '数据同步', marked: false }, 'the mark cleared again');
    const local = JSON.parse(readFileSync(join(third.home.HOME, 'data', 'sync_metadata.json'), 'utf8'));
    assert.deepEqual(remoteRecord(dav.root), local);
    assert.equal(md5(join(dav.root, 'pell.db')), local.md5);
  } finally {
    await third?.stop();
    await second?.stop();
    await first.stop();
  }
});

// The lasting mark of a failure that is no conflict: what failed, in the words
// of the failure toast.
const failureMark = (error) => ({ tooltip: `数据同步失败：${error}`, marked: true });

test('a server that is down, refuses the password or answers garbage leaves the database as it was and says so once', async () => {
  const garbage = await startGarbageServer();
  const pell = await openMain();
  try {
    await typeTodo(pell, '买牛奶');
    const before = await sql(pell, 'SELECT id, title FROM todos');
    await recordToasts(pell);
    let previous = null;
    for (const [url, extra] of [
      [`http://127.0.0.1:${await closedPort()}/`, {}],
      [dav.url, { password: 'not the password' }],
      [garbage.url, {}],
    ]) {
      await useServer(pell, url, extra);
      await announceChange(pell);
      // The silent run after the settings marks the button with what failed and says nothing.
      previous = await settledError(pell, previous);
      assert.equal(typeof previous, 'string', 'a plain failure, not a conflict');
      assert.deepEqual(await syncButton(pell), failureMark(previous));
      assert.doesNotMatch((await syncButton(pell)).tooltip, /冲突/);
      const shownBefore = (await toasts(pell)).length;
      await pressSync(pell);
      await waitFor(async () => (await toasts(pell)).length > shownBefore, { what: 'the failure toast' });
      await waitFor(() => pell.script('return !window.__pellPage.statusStore().status.sync.loading'), { what: 'the run to end' });
      const said = (await toasts(pell)).slice(shownBefore);
      assert.equal(said.length, 1, said.join(' | '));
      assert.match(said[0], /^同步失败：./);
      assert.deepEqual(await syncButton(pell), failureMark(said[0].slice('同步失败：'.length)));
      assert.deepEqual(await sql(pell, 'SELECT id, title FROM todos'), before);
      assert.deepEqual(await titles(pell), ['买牛奶']);
    }
  } finally {
    await pell.stop();
    await garbage.stop();
  }
});
