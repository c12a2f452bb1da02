// Sharing the WebDAV settings from the settings window in the real program: the
// QR code decodes (zbarimg) to the settings' compact JSON, 复制配置 puts the same
// five keys indented on the X clipboard (xclip), and the import dialog stores an
// accepted text (keeping every other setting) while every refused one leaves
// the settings as they were.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { By, Key } from 'selenium-webdriver';
import { makeHome, waitFor } from './harness.js';
import { decodePng } from './png.js';
import { eventually, openMain, recordToasts, sql, toasts } from './todo_helpers.js';
import { page } from './ui_helpers.js';

const run = promisify(execFile);

const shared = {
  protocol: 'webdav',
  url: 'http://127.0.0.1:1/dav/',
  username: 'anna',
  password: 'pa ss"word',
  interval: '60',
};
const compactText = JSON.stringify(shared);
const indentedText = JSON.stringify(shared, null, 2);

const syncRows = async (pell) =>
  Object.fromEntries(
    (await sql(pell, "SELECT key, value FROM settings WHERE key LIKE 'sync.%' ORDER BY key")).map((row) => [
      row.key,
      row.value,
    ]),
  );
const rowsOf = (sync) => Object.fromEntries(Object.entries(sync).map(([key, value]) => [`sync.${key}`, value]));

// What zbarimg reads in a PNG, as raw text.
async function scan(png) {
  const dir = mkdtempSync(join(tmpdir(), 'pell-qr-'));
  try {
    const file = join(dir, 'code.png');
    writeFileSync(file, png);
    const { stdout } = await run('zbarimg', ['--quiet', '--raw', file]);
    return stdout.replace(/\n$/, '');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const clipboard = async () => (await run('xclip', ['-selection', 'clipboard', '-o'])).stdout;

const byText = (text) => By.xpath(`//button[normalize-space()="${text}"]`);
const dialogShown = (pell, testId) =>
  pell.script('return !!document.querySelector(`[data-testid="${arguments[0]}"]`)', testId);

describe('sharing and importing the sync settings', () => {
  const home = makeHome();
  let pell;
  before(async () => {
    pell = await openMain({ home, tour: true });
    await page(pell, (p, sync) => p.settingService.saveSetting({ sync, mainWindow: { menuIcon: 'simple' } }), shared);
    await page(pell, (p) => p.openSettingWindow());
    await pell.switchTo('setting');
    await recordToasts(pell);
    const tab = await waitFor(() => pell.driver.findElement(By.xpath('//*[@role="tab"][normalize-space()="同步"]')), {
      what: 'the 同步 tab',
    });
    await tab.click();
    await waitFor(() => pell.driver.findElement(byText('导出')), { what: 'the 分享 row' });
  });
  after(async () => {
    await pell?.stop();
    rmSync(home.HOME, { recursive: true, force: true });
  });

  test('导出 shows a 256 px black-on-white QR code of the compact config, which scans on screen too', async () => {
    await pell.driver.findElement(byText('导出')).click();
    const image = await waitFor(() => pell.driver.findElement(By.css('img[alt="同步配置二维码"]')), {
      what: 'the QR code',
    });
    const source = await image.getAttribute('src');
    assert.match(source, /^data:image\/png;base64,/);
    const png = Buffer.from(source.slice(source.indexOf(',') + 1), 'base64');
    const decoded = decodePng(png);
    assert.equal(decoded.width, 256);
    const colours = new Set();
    for (let y = 0; y < decoded.height; y += 3) for (let x = 0; x < decoded.width; x += 3) colours.add(decoded.pixel(x, y).join());
    assert.deepEqual([...colours].sort(), ['0,0,0', '255,255,255']);
    // No quiet zone: the finder pattern starts at the very corner.
    assert.equal(decoded.pixel(0, 0).join(), '0,0,0');
    assert.equal(await scan(png), compactText);
    // The window as a person sees it, once the dialog's opening has settled (on a busy
    // machine a screenshot may still catch a frame of the opening).
    await waitFor(async () => (await image.getRect()).width === 192, { what: 'the code at its size' });
    const onScreen = await waitFor(async () => scan(Buffer.from(await pell.driver.takeScreenshot(), 'base64')), {
      what: 'the code scanned on screen',
    });
    assert.equal(onScreen, compactText);
  });

  test('复制配置 puts the config indented by two spaces on the clipboard and closes the dialog', async () => {
    await pell.driver.findElement(byText('复制配置')).click();
    await eventually(async () => (await toasts(pell)).includes('配置已复制到剪贴板'), true, 'the copy toast');
    await eventually(() => dialogShown(pell, 'sync-export-dialog'), false, 'the dialog closed');
    const text = await clipboard();
    assert.equal(text, indentedText);
    assert.deepEqual(Object.keys(JSON.parse(text)), ['protocol', 'url', 'username', 'password', 'interval']);
  });

  const textArea = () => pell.driver.findElement(By.css('[data-testid="sync-import-text"]'));

  async function importText(text) {
    if (!(await dialogShown(pell, 'sync-import-dialog'))) {
      await pell.driver.findElement(byText('导入')).click();
      await waitFor(() => dialogShown(pell, 'sync-import-dialog'), { what: 'the import dialog' });
    }
    const area = await textArea();
    await area.clear();
    await area.sendKeys(text);
    await pell.driver.findElement(byText('导入配置')).click();
  }

  const refused = [
    ['interval "10"', JSON.stringify({ ...shared, interval: '10' }), '配置格式不正确，请检查 JSON 格式和必填字段'],
    ['another protocol', JSON.stringify({ ...shared, protocol: 'ftp' }), '配置格式不正确，请检查 JSON 格式和必填字段'],
    ['a blank url', JSON.stringify({ ...shared, url: '  ' }), '配置格式不正确，请检查 JSON 格式和必填字段'],
    ['a blank username', JSON.stringify({ ...shared, username: '' }), '配置格式不正确，请检查 JSON 格式和必填字段'],
    ['an array', JSON.stringify([shared]), '配置格式不正确，请检查 JSON 格式和必填字段'],
    ['null', 'null', '配置格式不正确，请检查 JSON 格式和必填字段'],
    ['a number', '42', '配置格式不正确，请检查 JSON 格式和必填字段'],
    ['no JSON', 'protocol: webdav', 'JSON 格式错误，请检查配置格式'],
  ];
  for (const [name, text, message] of refused) {
    test(`导入 refuses ${name}: "${message}", nothing stored, the dialog stays with the text`, async () => {
      const before = await syncRows(pell);
      const shownBefore = (await toasts(pell)).length;
      await importText(text);
      await eventually(async () => (await toasts(pell)).slice(shownBefore).includes(message), true, 'the error toast');
      assert.deepEqual(await syncRows(pell), before);
      assert.ok(await dialogShown(pell, 'sync-import-dialog'));
      assert.equal(await (await textArea()).getAttribute('value'), text);
    });
  }

  test('导入 stores an accepted text as it came, with interval "30" when it has none, and closes', async () => {
    const imported = { protocol: 'webdav', url: 'https://dav.example/pell/', username: ' bob ', password: '' };
    await importText(JSON.stringify(imported));
    await eventually(async () => (await toasts(pell)).includes('同步配置导入成功'), true, 'the success toast');
    await eventually(() => syncRows(pell), rowsOf({ ...imported, interval: '30' }), 'the stored sync settings');
    const kept = await sql(pell, "SELECT value FROM settings WHERE key = 'mainWindow.menuIcon'");
    assert.deepEqual(kept, [{ value: 'simple' }], 'the other settings stay');
    await eventually(() => dialogShown(pell, 'sync-import-dialog'), false, 'the dialog closed');
    // Reopened, the dialog starts empty.
    await pell.driver.findElement(byText('导入')).click();
    await waitFor(() => dialogShown(pell, 'sync-import-dialog'), { what: 'the import dialog again' });
    assert.equal(await (await textArea()).getAttribute('value'), '');
    await (await textArea()).sendKeys(Key.ESCAPE);
    await eventually(() => dialogShown(pell, 'sync-import-dialog'), false, 'Escape closed the dialog');
    assert.ok(await pell.call('plugin:window|is_visible', { label: 'setting' }), 'the window stays open');
  });
});
