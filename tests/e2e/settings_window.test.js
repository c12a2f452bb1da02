// The settings window in the real program: its tabs and the rows that follow
// other rows, the saved values, the shortcut recorder, start with the session,
// and moving the data directory (to a new folder, to one holding a database,
// to the folder in use under another name, and to folders that cannot be had).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, sleep, waitFor } from './harness.js';
import { eventually, execute, openMain, openMainWithDaemon, titles, toasts, typeTodo } from './todo_helpers.js';
import { xdotool } from './page_desktop.js';
import { page } from './ui_helpers.js';
import { choose, openSettings, rowControl, showTab, storedSetting } from './settings_helpers.js';
import { DAV_PASSWORD, DAV_USER, startRclone } from './webdav_server.js';
import { makeTestCertificate } from './test_certificate.js';

const FOLDER_KEY = 'pell-automation-folder-choice';

const shownRowIds = (pell) =>
  pell.script(`return [...document.querySelectorAll('[data-row]')].map((row) => row.dataset.row)`);

// Clicks a button of the open confirmation dialog.
async function answer(pell, text) {
  const button = await waitFor(
    async () =>
      (await pell.driver.findElements(
        By.xpath(`//*[@role="dialog" or @role="alertdialog"]//button[normalize-space()="${text}"]`),
      ))[0],
    { what: `the dialog button "${text}"` },
  );
  await button.click();
}

// Root writes anywhere a mode allows; an immutable folder it cannot write.
function makeReadOnly(dir) {
  if (process.getuid() === 0) execFileSync('chattr', ['+i', dir]);
  else execFileSync('chmod', ['0555', dir]);
}
function makeWritable(dir) {
  if (!existsSync(dir)) return;
  if (process.getuid() === 0) execFileSync('chattr', ['-i', dir]);
  else execFileSync('chmod', ['0755', dir]);
}

const settingsJson = (home) =>
  JSON.parse(readFileSync(join(home.XDG_CONFIG_HOME, 'com.norvak.pell', 'settings.json'), 'utf8'));

describe('the settings window', () => {
  const home = makeHome();
  const readOnly = join(home.HOME, 'read-only');
  let pell;
  before(async () => {
    pell = await openMain({ home, tour: true });
  });
  after(async () => {
    await pell?.stop();
    makeWritable(readOnly);
    rmSync(home.HOME, { recursive: true, force: true });
  });

  test('shows the rows of each tab, and the rows that follow another only when it allows', async () => {
    await openSettings(pell);
    assert.deepEqual(await shownRowIds(pell), ['mode', 'postponeAuto', 'autostart', 'notificationSound', 'dataDir', 'update']);

    await showTab(pell, 'main');
    const mainRows = ['clickTitleAction', 'completedToBottom', 'uncompletedToTop', 'orderByColor', 'menuIcon',
      'mainWindowShortcut', 'addTodoShortcut'];
    assert.deepEqual(await shownRowIds(pell), mainRows);
    await choose(pell, 'clickTitleAction', '设为完成');
    await eventually(() => shownRowIds(pell), ['clickTitleAction', 'orderByColor', 'menuIcon', 'mainWindowShortcut',
      'addTodoShortcut'], 'the two rows hidden');
    assert.equal(await storedSetting(pell, 'mainWindow.clickTitleAction'), 'complete');
    await choose(pell, 'clickTitleAction', '进行编辑');
    await eventually(() => shownRowIds(pell), mainRows, 'the two rows back');

    await showTab(pell, 'mini');
    assert.deepEqual(await shownRowIds(pell), ['miniEnable', 'miniAlwaysOnBottom', 'miniOnlyUncompleted', 'miniOpacity',
      'miniWindowShortcut']);

    await showTab(pell, 'sync');
    assert.deepEqual(await shownRowIds(pell), ['syncProtocol']);
    await choose(pell, 'syncProtocol', 'WebDAV');
    await eventually(() => shownRowIds(pell), ['syncProtocol', 'syncUrl', 'syncUsername', 'syncPassword', 'syncInterval',
      'syncNow', 'share'], 'the WebDAV rows');
    assert.equal(await storedSetting(pell, 'sync.protocol'), 'webdav');
  });

  test('keeps the server address trimmed and masks the password', async () => {
    await openSettings(pell);
    await showTab(pell, 'sync');
    const url = await rowControl(pell, 'syncUrl', 'input');
    await url.sendKeys(' host ');
    await eventually(() => storedSetting(pell, 'sync.url'), 'host', 'the trimmed address');
    assert.equal(await (await rowControl(pell, 'syncPassword', 'input')).getAttribute('type'), 'password');

    // The 分享 row's buttons open the two dialogs; Escape closes a dialog, not the window.
    const dialogTitle = () =>
      pell.script('return document.querySelector("[role=dialog] h2")?.textContent.trim() ?? null');
    for (const [button, title] of [['sync-export', '分享同步配置'], ['sync-import', '导入同步配置']]) {
      await (await rowControl(pell, 'share', `[data-testid="${button}"]`)).click();
      await eventually(dialogTitle, title, `the dialog ${title}`);
      await (await pell.driver.findElement(By.css('body'))).sendKeys(Key.ESCAPE);
      await eventually(dialogTitle, null, `the dialog ${title} closed`);
      assert.ok((await pell.call('plugin:window|get_all_windows')).includes('setting'));
    }
    await choose(pell, 'syncProtocol', '不同步');
    await eventually(() => shownRowIds(pell), ['syncProtocol'], 'only the protocol row');
  });

  test('records a shortcut, clears it on a key without modifier, and keeps a shared one registered', async () => {
    await openSettings(pell);
    await showTab(pell, 'main');
    await pell.recordIpc();
    const field = await rowControl(pell, 'mainWindowShortcut', '[data-testid="shortcut-input"]');
    // Real key presses: the driver's own end each chord with a key of no name.
    const press = async (keys) => {
      await pell.call('plugin:window|set_focus', { label: 'setting' });
      await field.click();
      await xdotool('key', '--clearmodifiers', keys);
    };
    await press('ctrl+shift+k');
    await eventually(() => storedSetting(pell, 'shortcuts.mainWindow'), 'Ctrl+Shift+K', 'the recorded shortcut');
    await waitFor(async () => (await pell.ipcLog()).some((e) => e.kind === 'event' && e.name === 'shortcut-updated'), {
      what: 'shortcut-updated',
    });
    assert.equal(await field.getText(), 'Ctrl+Shift+K');
    await waitFor(() => pell.call('plugin:global-shortcut|is_registered', { shortcut: 'Ctrl+Shift+K' }), {
      what: 'the main window registering the new shortcut',
    });
    await waitFor(async () => (await toasts(pell)).includes('已将主窗快捷键设为 Ctrl+Shift+K！'), { what: 'the set toast' });

    // The add-to-do shortcut takes the same keys; clearing the main-window row
    // lets go of them, and the other must keep them.
    await page(pell, `async (p) => p.settingStore().saveSetting({ shortcuts: { addTodo: 'Ctrl+Shift+K' } })`);
    await pell.script(`return window.__pell.emit('shortcut-updated')`);
    await eventually(() => storedSetting(pell, 'shortcuts.addTodo'), 'Ctrl+Shift+K', 'the shared shortcut');
    await press('k');
    await eventually(() => storedSetting(pell, 'shortcuts.mainWindow'), '', 'the cleared shortcut');
    await waitFor(async () => (await toasts(pell)).includes('已将主窗快捷键取消！'), { what: 'the cancel toast' });
    assert.equal(await field.getText(), '按下组合键设置');
    await waitFor(() => pell.call('plugin:global-shortcut|is_registered', { shortcut: 'Ctrl+Shift+K' }), {
      what: 'the shared shortcut registered again',
    });
    await page(pell, `async (p) => p.settingStore().saveSetting({ shortcuts: { addTodo: '' } })`);
  });

  test('switches save at once, the mini window one with its toast, and the slider saves what it passes', async () => {
    await openSettings(pell);
    const mode = await rowControl(pell, 'mode', 'button[role="switch"]');
    await mode.click();
    await eventually(() => storedSetting(pell, 'mode'), 'dark', 'the dark mode');
    await mode.click();
    await eventually(() => storedSetting(pell, 'mode'), 'light', 'the light mode');

    await showTab(pell, 'mini');
    const mini = await rowControl(pell, 'miniEnable', 'button[role="switch"]');
    await mini.click();
    await eventually(() => storedSetting(pell, 'miniWindow.enable'), 'true', 'the mini window on');
    await waitFor(async () => (await toasts(pell)).includes('已开启浮窗！'), { what: 'the on toast' });
    await mini.click();
    await eventually(() => storedSetting(pell, 'miniWindow.enable'), 'false', 'the mini window off');
    await waitFor(async () => (await toasts(pell)).includes('已关闭浮窗！'), { what: 'the off toast' });

    const thumb = await rowControl(pell, 'miniOpacity', '[role="slider"]');
    assert.equal(await thumb.getAttribute('aria-valuenow'), '80');
    await thumb.sendKeys(Key.ARROW_LEFT);
    await eventually(() => storedSetting(pell, 'miniWindow.opacity'), '79', 'the first value passed');
    await thumb.sendKeys(Key.ARROW_LEFT);
    await eventually(() => storedSetting(pell, 'miniWindow.opacity'), '78', 'the second value passed');
  });

  test('the autostart switch writes and removes the autostart entry', async () => {
    const entry = join(home.XDG_CONFIG_HOME, 'autostart', 'pell.desktop');
    await openSettings(pell);
    const toggle = await rowControl(pell, 'autostart', 'button[role="switch"]');
    // The first run may have switched it on already.
    if (existsSync(entry)) {
      await waitFor(async () => (await toggle.getAttribute('aria-checked')) === 'true', { what: 'the switch on at start' });
      await toggle.click();
      await waitFor(() => !existsSync(entry), { what: 'the entry removed first' });
      await waitFor(async () => (await toggle.getAttribute('aria-checked')) === 'false', { what: 'the switch off first' });
    }
    await toggle.click();
    await waitFor(() => existsSync(entry), { what: 'the autostart entry' });
    assert.match(readFileSync(entry, 'utf8'), /^Exec=.*"--autostart"$/m);
    await waitFor(async () => (await toggle.getAttribute('aria-checked')) === 'true', { what: 'the switch on' });
    await waitFor(async () => (await toasts(pell)).includes('已启用开机自启！'), { what: 'the enable toast' });
    await toggle.click();
    await waitFor(() => !existsSync(entry), { what: 'the entry removed' });
    await waitFor(async () => (await toggle.getAttribute('aria-checked')) === 'false', { what: 'the switch off' });
  });

  describe('moving the data directory', () => {
    const first = join(home.HOME, 'moved');
    const second = join(home.HOME, 'found');

    const moveTo = async (folder) => {
      await pell.script(`localStorage.setItem(arguments[0], arguments[1])`, FOLDER_KEY, folder);
      await (await rowControl(pell, 'dataDir', '[data-testid="data-dir"]')).click();
    };
    const shownDir = () => pell.script(`return document.querySelector('[data-testid="data-dir"]').textContent.trim()`);

    test('to a new folder: the files move, the list reloads and settings.json names it', async () => {
      mkdirSync(first);
      await pell.switchTo('main');
      await typeTodo(pell, 'kept across the move');
      await openSettings(pell);
      await moveTo(first);
      await answer(pell, '确定');
      await waitFor(() => existsSync(join(first, 'pell.db')), { what: 'the copied database' });
      await waitFor(async () => (await shownDir()) === `${first}/`, { what: 'the field showing the new folder' });
      assert.equal(settingsJson(home).dataDir, `${first}/`);
      await answer(pell, '清理');
      await waitFor(() => !existsSync(join(home.HOME, 'data', 'pell.db')), { what: 'the old database cleaned' });
      assert.ok(existsSync(join(first, 'pell.db')));

      await pell.switchTo('main');
      await eventually(() => titles(pell), ['kept across the move'], 'the list from the new folder');
      await typeTodo(pell, 'written in the new folder');
      await execute(pell, 'PRAGMA wal_checkpoint(FULL)');
      assert.ok(readFileSync(join(first, 'pell.db')).includes('written in the new folder'));
    });

    test('to a folder holding a database: 跳过 uses the database found there', async () => {
      mkdirSync(second);
      await pell.switchTo('main');
      await execute(pell, 'PRAGMA wal_checkpoint(FULL)');
      copyFileSync(join(first, 'pell.db'), join(second, 'pell.db'));
      await typeTodo(pell, 'only in the first folder');
      await openSettings(pell);
      await moveTo(second);
      await answer(pell, '跳过（使用新目录数据文件）');
      await waitFor(async () => (await shownDir()) === `${second}/`, { what: 'the field showing the found folder' });
      assert.equal(settingsJson(home).dataDir, `${second}/`);
      await answer(pell, '保留');
      await pell.switchTo('main');
      await eventually(() => titles(pell), ['kept across the move', 'written in the new folder'], 'the found list');
      assert.ok(existsSync(join(first, 'pell.db')), 'the kept folder keeps its database');
    });

    test('to a folder whose database does not open: back to the folder in use, with its message', async () => {
      const broken = join(home.HOME, 'broken');
      mkdirSync(broken);
      writeFileSync(join(broken, 'pell.db'), 'not a database at all');
      await openSettings(pell);
      await moveTo(broken);
      await answer(pell, '跳过（使用新目录数据文件）');
      await waitFor(async () => (await toasts(pell)).includes('数据库文件加载失败，已还原'), { what: 'the restore toast' });
      assert.equal(settingsJson(home).dataDir, `${second}/`);
      assert.equal(await shownDir(), `${second}/`);
      assert.equal(readFileSync(join(broken, 'pell.db'), 'utf8'), 'not a database at all');
      await pell.switchTo('main');
      await eventually(() => titles(pell), ['kept across the move', 'written in the new folder'], 'the list of the folder in use');
      await typeTodo(pell, 'after the failed move');
      await execute(pell, 'PRAGMA wal_checkpoint(FULL)');
      assert.ok(readFileSync(join(second, 'pell.db')).includes('after the failed move'));
    });

    test('to the folder in use, however it is written, changes nothing', async () => {
      const link = join(home.HOME, 'link-to-found');
      symlinkSync(second, link);
      await openSettings(pell);
      for (const [index, folder] of [second, `${second}/`, `${second}//.`, link, `${link}/`].entries()) {
        await moveTo(folder);
        await waitFor(async () => (await toasts(pell)).filter((t) => t.startsWith('新目录就是当前数据目录')).length === index + 1, {
          what: `the same-folder toast for ${folder}`,
        });
        assert.equal(await pell.script('return !!document.querySelector("[role=alertdialog], [role=dialog]")'), false);
      }
      assert.equal(settingsJson(home).dataDir, `${second}/`);
      assert.equal(await shownDir(), `${second}/`);
      assert.ok(existsSync(join(second, 'pell.db')));
      await pell.switchTo('main');
      await eventually(() => titles(pell), ['kept across the move', 'written in the new folder', 'after the failed move'],
        'the same list');
    });

    test('to a read-only or a missing folder: the message, and nothing changes', async () => {
      mkdirSync(readOnly);
      makeReadOnly(readOnly);
      await openSettings(pell);
      for (const folder of [readOnly, join(home.HOME, 'gone')]) {
        const before = (await toasts(pell)).length;
        await moveTo(folder);
        await waitFor(async () => (await toasts(pell)).slice(before).includes('新目录没有写入权限'), {
          what: `the forbidden toast for ${folder}`,
        });
      }
      await sleep(200);
      assert.equal(await pell.script('return !!document.querySelector("[role=alertdialog], [role=dialog]")'), false);
      assert.equal(existsSync(join(home.HOME, 'gone')), false);
      assert.equal(settingsJson(home).dataDir, `${second}/`);
    });

    test('to a folder holding a database: 替换 puts the database in use in its place', async () => {
      const broken = join(home.HOME, 'broken');
      await openSettings(pell);
      await moveTo(broken);
      await answer(pell, '替换（使用旧目录数据文件）');
      await waitFor(async () => (await shownDir()) === `${broken}/`, { what: 'the field showing the replaced folder' });
      assert.equal(settingsJson(home).dataDir, `${broken}/`);
      await answer(pell, '保留');
      assert.ok(existsSync(join(second, 'pell.db')), 'the kept folder keeps its database');
      await pell.switchTo('main');
      await eventually(() => titles(pell), ['kept across the move', 'written in the new folder', 'after the failed move'],
        'the list in the replaced folder');
    });
  });

  test('确定 and Escape close the window; Escape closes an open list first', async () => {
    await openSettings(pell);
    // The toasts of the tests before sit over the button for a moment.
    await waitFor(() => pell.script('return !document.querySelector("[role=status]")'), { what: 'no toast' });
    await pell.closingInput(async () => (await pell.driver.findElement(By.css('[data-testid="setting-done"]'))).click());
    await pell.switchTo('main');
    await waitFor(async () => !(await pell.call('plugin:window|get_all_windows')).includes('setting'), {
      what: 'the settings window gone',
    });
    await openSettings(pell);
    await (await rowControl(pell, 'notificationSound', 'button[role="combobox"]')).click();
    const listShown = () => pell.script('return !!document.querySelector("[role=listbox]")');
    await waitFor(listShown, { what: 'the list of sounds' });
    await (await pell.driver.switchTo().activeElement()).sendKeys(Key.ESCAPE);
    await waitFor(async () => !(await listShown()), { what: 'the list closed' });
    await sleep(300);
    assert.ok((await pell.call('plugin:window|get_all_windows')).includes('setting'), 'the window stays');
    await pell.closingInput(async () => (await pell.driver.switchTo().activeElement()).sendKeys(Key.ESCAPE));
    await pell.switchTo('main');
    await waitFor(async () => !(await pell.call('plugin:window|get_all_windows')).includes('setting'), {
      what: 'the settings window gone after Escape',
    });
  });
});

describe('the settings window with a notification daemon', () => {
  let bus;
  let pell;
  before(async () => {
    ({ bus, pell } = await openMainWithDaemon());
  });
  after(async () => {
    await pell?.stop();
    await bus?.stop();
  });

  test('a chosen sound is played in a notification, then kept', async () => {
    await openSettings(pell);
    const seen = bus.notifications.length;
    await choose(pell, 'notificationSound', 'Alarm7');
    const [call] = await waitFor(() => bus.notifications.length > seen && bus.notifications.slice(seen), {
      what: 'the notification of the sound',
    });
    assert.equal(call.summary, '当前声音是：Alarm7');
    assert.equal(call.hints['sound-name'], 'alarm-clock-elapsed');
    await eventually(() => storedSetting(pell, 'notificationSound'), 'Alarm7', 'the kept sound');
  });
});

// The program's version as the build gives it.
function programVersion() {
  const cmake = readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8');
  return /project\([^)]*VERSION\s+([0-9.]+)/.exec(cmake)[1];
}

describe('the settings window against servers', () => {
  let pell;
  let dav;
  let feed;
  // The update feed: answers at once that this version is the newest, or, while
  // `hold` is set, keeps the answers back until released.
  const requests = [];
  let hold = false;
  const current = {
    version: programVersion(),
    notes: 'none',
    pub_date: '2026-12-01T00:00:00Z',
    platforms: { 'linux-x86_64': { url: 'http://127.0.0.1:9/pell.tar.gz', signature: 'unused' } },
  };
  const answer = (response) => {
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(current));
  };
  let certificateFolder;
  before(async () => {
    // The updater speaks HTTPS only, in test runs too.
    certificateFolder = mkdtempSync(join(tmpdir(), 'pell-e2e-feed-'));
    const certificate = makeTestCertificate(certificateFolder);
    const tls = { cert: readFileSync(certificate.cert), key: readFileSync(certificate.key) };
    feed = createServer(tls, (request, response) => {
      request.resume();
      requests.push(response);
      if (!hold) answer(response);
    });
    await new Promise((resolve) => feed.listen(0, '127.0.0.1', resolve));
    dav = await startRclone();
    pell = await openMain({
      env: {
        PELL_UPDATER_TEST_ENDPOINT: `https://127.0.0.1:${feed.address().port}/updater.json`,
        PELL_UPDATER_TEST_CA_FILE: certificate.cert,
      },
    });
  });
  after(async () => {
    await pell?.stop();
    await dav?.stop();
    feed?.closeAllConnections();
    await new Promise((resolve) => feed?.close(resolve));
    if (certificateFolder) rmSync(certificateFolder, { recursive: true, force: true });
  });

  test('手动检查 says so while it checks, checks once at a time, and tells the newest version', async () => {
    // The main window checks once at its start.
    await waitFor(() => requests.length >= 1, { what: "the main window's check" });
    await openSettings(pell);
    const checkingToasts = async () => (await toasts(pell)).filter((t) => t === '正在检查更新...').length;
    const latestToasts = async () => (await toasts(pell)).filter((t) => t === '当前已经是最新版本').length;
    const button = await rowControl(pell, 'update', 'button');
    const before = requests.length;
    hold = true;
    await button.click();
    await waitFor(() => requests.length === before + 1, { what: 'the check by hand' });
    await button.click();
    await waitFor(async () => (await checkingToasts()) === 2, { what: 'the second checking toast' });
    await sleep(500);
    assert.equal(requests.length, before + 1, 'no second check while one runs');

    hold = false;
    answer(requests.at(-1));
    await waitFor(async () => (await latestToasts()) === 1, { what: 'the newest-version toast' });
    await button.click();
    await waitFor(async () => (await latestToasts()) === 2, { what: 'a second check once the first ended' });
    assert.equal(requests.length, before + 2);
  });

  test('手动同步 runs the sync with the settings and reports it', async () => {
    await openSettings(pell);
    await page(pell, `async (p, url, username, password) => p.settingStore().saveSetting({
      sync: { protocol: 'webdav', url, username, password } })`, dav.url, DAV_USER, DAV_PASSWORD);
    await showTab(pell, 'sync');
    await (await rowControl(pell, 'syncNow', 'button')).click();
    await waitFor(async () => (await toasts(pell)).includes('同步成功！'), { timeout: 20000, what: 'the sync toast' });
    assert.ok(existsSync(join(dav.root, 'pell.db')));
    assert.ok(existsSync(join(dav.root, 'sync_metadata.json')));
  });
});
