// The sync rows of the settings window in the real program: the server address
// and the account typed at a machine's speed (real X keys with no delay, the
// driver's send-keys) keep every character, in the field and in the database;
// and the save that completes the WebDAV configuration starts a run at once.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { sleep, waitFor } from './harness.js';
import { xdotool } from './page_desktop.js';
import { choose, openSettings, rowControl, showTab, storedSetting } from './settings_helpers.js';
import { eventually, openMain } from './todo_helpers.js';
import { page } from './ui_helpers.js';
import { DAV_PASSWORD, DAV_USER, startRclone } from './webdav_server.js';

const ADDRESS = 'http://127.0.0.1:37221/';

// Saves the sync settings from the current window's page.
const saveSync = (pell, sync) => page(pell, `async (p, sync) => p.settingStore().saveSetting({ sync })`, sync);
const pageSetting = (pell, name) => pell.script('return window.__pellPage.settingStore().setting.sync?.[arguments[0]] ?? null', name);

describe('typing into the sync fields at a machine’s speed', () => {
  let pell;
  before(async () => {
    pell = await openMain();
    await saveSync(pell, { protocol: 'webdav' });
    await openSettings(pell);
    await showTab(pell, 'sync');
  });
  after(async () => pell?.stop());

  const typists = {
    'xdotool type --delay 0': (field, text) => xdotool('type', '--delay', '0', text),
    'send-keys': (field, text) => field.sendKeys(text),
  };
  const cases = [];
  for (const [row, name] of [['syncUrl', 'url'], ['syncUsername', 'username']]) {
    for (const text of [ADDRESS, ` ${ADDRESS}`]) {
      for (const typist of Object.keys(typists)) cases.push({ row, name, text, typist });
    }
  }

  for (const { row, name, text, typist } of cases) {
    test(`${JSON.stringify(text)} into ${row} by ${typist}`, async () => {
      await saveSync(pell, { [name]: '' });
      const field = await rowControl(pell, row, 'input');
      await eventually(() => field.getAttribute('value'), '', 'the field emptied');
      await pell.call('plugin:window|set_focus', { label: 'setting' });
      await field.click();
      await typists[typist](field, text);

      // Every key landed in the field, and the database and the page hold it trimmed.
      const shown = () => field.getAttribute('value');
      const held = async () => [await shown(), await storedSetting(pell, `sync.${name}`), await pageSetting(pell, name)];
      await eventually(held, [text, text.trim(), text.trim()], 'the typed text, shown and stored');
      await sleep(1000);
      assert.deepEqual(await held(), [text, text.trim(), text.trim()], 'nothing came back over the text');

      // Leaving the field shows what was stored.
      await (await pell.driver.findElement(By.css(`[data-row="${row}"] span`))).click();
      await eventually(shown, text.trim(), 'the field once left');
    });
  }
});

describe('the first complete WebDAV configuration', () => {
  let dav;
  let pell;
  before(async () => {
    dav = await startRclone();
    pell = await openMain();
  });
  after(async () => {
    await pell?.stop();
    await dav?.stop();
  });

  test('choosing WebDAV, with 仅启动时检查, uploads the database without another change', async () => {
    // Server and account already stored, synchronisation still off.
    await saveSync(pell, { protocol: 'disabled', url: dav.url, username: DAV_USER, password: DAV_PASSWORD, interval: '-1' });
    await openSettings(pell);
    await showTab(pell, 'sync');
    await choose(pell, 'syncProtocol', 'WebDAV');
    await eventually(() => storedSetting(pell, 'sync.protocol'), 'webdav', 'the stored protocol');
    assert.equal(await (await rowControl(pell, 'syncInterval', 'button[role="combobox"]')).getText(), '仅启动时检查');

    const record = join(dav.root, 'sync_metadata.json');
    await waitFor(() => existsSync(record), { timeout: 20000, what: 'the run after the settings’ save' });
    const uploaded = JSON.parse(readFileSync(record, 'utf8'));
    assert.equal(createHash('md5').update(readFileSync(join(dav.root, 'pell.db'))).digest('hex'), uploaded.md5);
    await pell.switchTo('main');
    await eventually(
      () => pell.script('const sync = window.__pellPage.statusStore().status.sync; return sync && [sync.loading, sync.error ?? null]'),
      [false, null],
      'the main window’s run ended without failure',
    );
  });
});
