// Self-update in the real program: a local HTTPS feed (certificate made by
// openssl for this run and trusted through the updater's test settings),
// packages signed by the minisign tool as the maker signs them (the version in
// the trusted comment), and a writable copy of the program that a verified
// package replaces before the program starts again from it. The same server
// answers over plain HTTP on a second port, and as hostile servers do on a few
// paths (feed_test_server.py).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { makeHome, pellBinary, startPell, waitFor } from './harness.js';
import { peakGrowth } from './process_memory.js';
import { makeTestCertificate } from './test_certificate.js';
import { By } from 'selenium-webdriver';
import { execute, passTour } from './todo_helpers.js';

const here = dirname(fileURLToPath(import.meta.url));
const feedServer = join(here, '..', '..', 'host', 'updater', 'feed_test_server.py');
const PACKAGE = 'pell-0.3.0-linux-x86_64.tar.gz';

let root, site, server, port, plainPort, publicKey, caFile;

function run(command, args, options = {}) {
  return execFileSync(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
}

const base64File = (file) => readFileSync(file).toString('base64');

// The new version: the same program with bytes of its own at the end, which
// the loader ignores, so the replaced file is told apart from the old one.
function newProgram() {
  return Buffer.concat([readFileSync(pellBinary()), Buffer.from('\nPELL-0.3.0-UPDATE\n')]);
}

// A .tar.gz holding `program` as "pell"; answers its signature as the feed
// carries it. The trusted comment names the version, as the maker's signing
// step writes it; `comment: null` leaves the tool's own comment (no version).
function publishPackage(name, program, key = 'maker', { comment = `version:0.3.0 file:${name}` } = {}) {
  const folder = mkdtempSync(join(root, 'package-'));
  writeFileSync(join(folder, 'pell'), program, { mode: 0o755 });
  run('tar', ['czf', join(site, name), '-C', folder, 'pell']);
  const signature = join(root, `${name}.minisig`);
  const trusted = comment === null ? [] : ['-t', comment];
  run('minisign', ['-S', '-s', join(root, `${key}.key`), '-m', join(site, name), '-x', signature, ...trusted]);
  return base64File(signature);
}

function writeFeed(feed) {
  writeFileSync(join(site, 'app', 'updater.json'), typeof feed === 'string' ? feed : JSON.stringify(feed));
}

function feedFor(name, signature, { version = '0.3.0', url = `https://127.0.0.1:${port}/${name}` } = {}) {
  return {
    version,
    notes: 'test update',
    pub_date: '2026-12-01T00:00:00Z',
    platforms: { 'linux-x86_64': { url, signature } },
  };
}

// A writable copy of the program in a folder of its own.
function programCopy() {
  const folder = mkdtempSync(join(root, 'app-'));
  const copy = join(folder, 'pell');
  copyFileSync(pellBinary(), copy);
  execFileSync('chmod', ['755', copy]);
  return copy;
}

const updaterEnv = () => ({
  PELL_UPDATER_TEST_ENDPOINT: `https://127.0.0.1:${port}/app/updater.json`,
  PELL_UPDATER_TEST_PUBKEY: publicKey,
  PELL_UPDATER_TEST_CA_FILE: caFile,
});

const present = (pell, selector) => pell.script('return !!document.querySelector(arguments[0])', selector);
const textOf = (pell, selector) =>
  pell.script('const e = document.querySelector(arguments[0]); return e ? e.textContent : null', selector);
// Clicks a dialog's button from the page, so the first-run tour's overlay
// cannot take the click.
const clickButton = (pell, dialog, text) =>
  pell.script(
    `const button = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === arguments[1]);
     if (!button) return false;
     button.click();
     return true;`,
    dialog,
    text,
  );

before(async () => {
  root = mkdtempSync(join(tmpdir(), 'pell-e2e-updater-'));
  site = join(root, 'site');
  mkdirSync(join(site, 'app'), { recursive: true });
  const certificate = makeTestCertificate(root);
  caFile = certificate.cert;
  for (const key of ['maker', 'other']) {
    run('minisign', ['-G', '-W', '-f', '-p', join(root, `${key}.pub`), '-s', join(root, `${key}.key`)]);
  }
  publicKey = base64File(join(root, 'maker.pub'));
  server = spawn('python3', [feedServer, site, caFile, certificate.key], { stdio: ['ignore', 'pipe', 'inherit'] });
  [port, plainPort] = await new Promise((resolve, reject) => {
    server.stdout.once('data', (data) => resolve(String(data).trim().split(' ').map(Number)));
    server.once('exit', (code) => reject(new Error(`the feed server ended with ${code}`)));
  });
});

after(() => {
  server?.kill();
  if (root) rmSync(root, { recursive: true, force: true });
});

describe('self-update', () => {
  test('a feed offering 0.3.0 shows the update dialog; its signed package replaces the copy, which starts again from it', async () => {
    const program = newProgram();
    writeFeed(feedFor(PACKAGE, publishPackage(PACKAGE, program)));
    const copy = programCopy();
    const pell = await startPell({ binary: copy, env: updaterEnv() });
    try {
      await waitFor(() => present(pell, '.updater-dialog'), { timeout: 20000, what: 'the update dialog' });
      assert.match(await textOf(pell, '.updater-dialog'), /检测到新版本，是否立即更新？/);
      assert.equal(readlinkSync(`/proc/${pell.programPid}/exe`), copy);
      assert.equal(await clickButton(pell, '.updater-dialog', '立即更新'), true);
      // The restart runs the program from its path again: the process's image is
      // then the new file, no longer the replaced one.
      await waitFor(() => readlinkSync(`/proc/${pell.programPid}/exe`) === copy && readFileSync(copy).equals(program), {
        timeout: 60000,
        what: 'the copy to be replaced and started again',
      });
      const cmdline = readFileSync(`/proc/${pell.programPid}/cmdline`, 'utf8').split('\0');
      assert.ok(cmdline.includes('--automation'), 'the program started again with its arguments');
    } finally {
      await pell.stop();
    }
  });

  test('on a first start the update dialog stands above the tour: 立即更新 and 取消 take clicks, then the tour goes on', async () => {
    writeFeed(feedFor(PACKAGE, publishPackage(PACKAGE, newProgram())));
    const pell = await startPell({ env: updaterEnv() });
    try {
      await waitFor(async () => (await present(pell, '.updater-dialog')) && present(pell, '.driver-popover'), {
        timeout: 20000,
        what: 'the update dialog and the tour',
      });
      // What a click at each button's centre reaches, the tour's overlay and popover being there.
      const reached = (text) =>
        pell.script(
          `const button = [...document.querySelectorAll('.updater-dialog button')].find((b) => b.textContent.trim() === arguments[0]);
           const r = button.getBoundingClientRect();
           const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
           return hit === button || button.contains(hit);`,
          text,
        );
      const png = Buffer.from(await pell.driver.takeScreenshot(), 'base64');
      writeFileSync(join(process.env.PELL_E2E_SHOTS ?? pell.home.HOME, 'update-dialog-over-tour.png'), png);
      assert.equal(await reached('立即更新'), true, 'a click on 立即更新 reaches it');
      assert.equal(await reached('取消'), true, 'a click on 取消 reaches it');
      const tourCovered = await pell.script(`const r = document.querySelector('.driver-popover').getBoundingClientRect();
        return !document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2).closest('.driver-popover');`);
      assert.equal(tourCovered, true, "the dialog's overlay lies over the tour's popover too");
      await pell.driver.findElement(By.xpath('//*[contains(@class, "updater-dialog")]//button[normalize-space()="取消"]')).click();
      await waitFor(async () => !(await present(pell, '.updater-dialog')), { what: 'the update dialog to close' });
      assert.equal(await present(pell, '.driver-popover'), true, 'the tour waits on');
      await passTour(pell);
      await waitFor(
        async () =>
          (await pell.call('plugin:sql|select', { db: 'sqlite:pell.db', query: "SELECT value FROM settings WHERE key = 'guideCompleted'", values: [] }))[0]?.value === 'true',
        { what: 'the tour to be recorded as done' },
      );
    } finally {
      await pell.stop();
    }
  });

  test('a tampered package, another key, a bad feed, a missing package, a malformed signature, an old build under a newer feed version, plain HTTP and an endless package change nothing', async () => {
    const goodSignature = publishPackage(PACKAGE, newProgram());
    const copy = programCopy();
    const before = readFileSync(copy);
    writeFeed(feedFor(PACKAGE, goodSignature));
    const pell = await startPell({ binary: copy, env: updaterEnv() });
    try {
      await waitFor(() => present(pell, '.updater-dialog'), { timeout: 20000, what: 'the update dialog' });
      // One changed byte after signing: the dialog's install fails and only re-enables its button.
      const bytes = readFileSync(join(site, PACKAGE));
      bytes[bytes.length >> 1] ^= 0x01;
      writeFileSync(join(site, PACKAGE), bytes);
      assert.equal(await clickButton(pell, '.updater-dialog', '立即更新'), true);
      await waitFor(
        () =>
          pell.script(
            `const b = [...document.querySelectorAll('.updater-dialog button')].find((x) => x.textContent.trim() === '立即更新');
             return b && !b.disabled && !b.querySelector('.animate-spin');`,
          ),
        { timeout: 30000, what: 'the install to fail' },
      );
      assert.ok(readFileSync(copy).equals(before));

      const install = async () => {
        const update = await pell.call('plugin:updater|check');
        return pell.invoke('plugin:updater|download_and_install', { rid: update.rid, onEvent: '__CHANNEL__:99' });
      };
      const cases = [
        ['one changed byte', () => {}, /the update's signature does not match the package/],
        ['another key', () => writeFeed(feedFor('other.tar.gz', publishPackage('other.tar.gz', newProgram(), 'other'))),
          /the update was signed with another key/],
        ['a package that is gone', () => writeFeed(feedFor('gone.tar.gz', goodSignature)), /HTTP status 404/],
        ['a signature of the wrong form', () => writeFeed(feedFor(PACKAGE, 'bm90IGEgc2lnbmF0dXJl')),
          /the update's signature is not a minisign signature file/],
        // An old build, properly signed by the maker's key when it came out,
        // offered under a newer feed version: the feed's version is not signed.
        ['an old build whose signature names no version, under the feed version 9.9.9',
          () => writeFeed(feedFor('old.tar.gz', publishPackage('old.tar.gz', newProgram(), 'maker',
            { comment: null }), { version: '9.9.9' })),
          /the update's signature names no version.*not installed/],
        ['an old build signed as 0.1.0, under the feed version 9.9.9',
          () => writeFeed(feedFor('old.tar.gz', publishPackage('old.tar.gz', newProgram(), 'maker',
            { comment: 'version:0.1.0 file:pell-0.1.0-linux-x86_64.tar.gz' }), { version: '9.9.9' })),
          /the update package is version 0.1.0, not newer than the running version 0.2.0; it is not installed/],
        ['a package signed as 0.3.0 under the feed version 9.9.9',
          () => writeFeed(feedFor('current.tar.gz', publishPackage('current.tar.gz', newProgram()), { version: '9.9.9' })),
          /the update package is version 0.3.0 but the feed offers 9.9.9/],
        ['a package over plain HTTP',
          () => writeFeed(feedFor(PACKAGE, goodSignature, { url: `http://127.0.0.1:${plainPort}/${PACKAGE}` })),
          /only HTTPS addresses are used for updates/],
        ['a package whose HTTPS address redirects to plain HTTP',
          () => writeFeed(feedFor(PACKAGE, goodSignature, { url: `https://127.0.0.1:${port}/to-http/${PACKAGE}` })),
          /the server redirects to an address that is not HTTPS/],
        ['a package that says it holds 1 GiB',
          () => writeFeed(feedFor(PACKAGE, goodSignature, { url: `https://127.0.0.1:${port}/declared-huge` })),
          /the answer is larger than the limit of 256 MiB/],
      ];
      for (const [what, prepare, message] of cases) {
        prepare();
        const answer = await install();
        assert.equal(answer.ok, false, what);
        assert.match(answer.value, message, what);
        assert.ok(readFileSync(copy).equals(before), what);
      }
      // A package that never ends and gives no length: cut off at the size
      // limit, streamed to disk on the way, not gathered in memory.
      writeFeed(feedFor(PACKAGE, goodSignature, { url: `https://127.0.0.1:${port}/endless` }));
      const { result: endless, growthMb } = await peakGrowth(pell.programPid, install);
      assert.equal(endless.ok, false);
      assert.match(endless.value, /the answer is larger than the limit of 256 MiB/);
      assert.ok(growthMb < 64, `the program grew by ${growthMb.toFixed(1)} MB while refusing the endless package`);
      assert.ok(readFileSync(copy).equals(before));
      writeFeed('<html>maintenance</html>');
      const check = await pell.invoke('plugin:updater|check');
      assert.equal(check.ok, false);
      assert.equal(check.value, 'the update feed is not a JSON object');
      assert.ok(readFileSync(copy).equals(before));
    } finally {
      await pell.stop();
    }
  });

  test('a stalling package server is given up when the time limit runs out', async () => {
    const goodSignature = publishPackage(PACKAGE, newProgram());
    writeFeed(feedFor(PACKAGE, goodSignature, { url: `https://127.0.0.1:${port}/stall` }));
    const copy = programCopy();
    const before = readFileSync(copy);
    const pell = await startPell({ binary: copy, env: { ...updaterEnv(), PELL_UPDATER_TEST_TIME_LIMIT_MS: '2000' } });
    try {
      const update = await pell.call('plugin:updater|check');
      const answer = await pell.invoke('plugin:updater|download_and_install', { rid: update.rid, onEvent: '__CHANNEL__:98' });
      assert.equal(answer.ok, false);
      assert.match(answer.value, /no complete answer within 2 s/);
      assert.ok(readFileSync(copy).equals(before));
    } finally {
      await pell.stop();
    }
  });

  test('a feed over plain HTTP, or one whose HTTPS address redirects to plain HTTP, fails the check', async () => {
    writeFeed(feedFor(PACKAGE, publishPackage(PACKAGE, newProgram())));
    const cases = [
      [`http://127.0.0.1:${plainPort}/app/updater.json`, /only HTTPS addresses are used for updates/],
      [`https://127.0.0.1:${port}/to-http/app/updater.json`, /the server redirects to an address that is not HTTPS/],
    ];
    for (const [endpoint, message] of cases) {
      const pell = await startPell({ env: { ...updaterEnv(), PELL_UPDATER_TEST_ENDPOINT: endpoint } });
      try {
        const check = await pell.invoke('plugin:updater|check');
        assert.equal(check.ok, false, endpoint);
        assert.match(check.value, message, endpoint);
        assert.equal(await present(pell, '.updater-dialog'), false, endpoint);
      } finally {
        await pell.stop();
      }
    }
  });

  test('a database whose lowest version is 0.3.0 blocks the main window with the version-update dialog', async () => {
    const home = makeHome();
    let pell = await startPell({ home });
    try {
      await waitFor(() => pell.script('return !!document.querySelector(\'[data-testid="add-todo"]\')'), { what: 'the list' });
      // This program raises an empty marker to its own.
      await waitFor(
        async () =>
          (await pell.call('plugin:sql|select', { db: 'sqlite:pell.db', query: "SELECT value FROM settings WHERE key = 'minCompatibleVersion'", values: [] }))[0]?.value === '0.2.0-beta.1',
        { what: 'the marker to be raised' },
      );
      assert.equal(await present(pell, '.force-updater-container'), false);
      await execute(pell, "UPDATE settings SET value = '0.3.0' WHERE key = 'minCompatibleVersion'");
    } finally {
      await pell.stop();
    }
    pell = await startPell({ home });
    try {
      await waitFor(() => present(pell, '.force-updater-dialog'), { timeout: 20000, what: 'the version-update dialog' });
      assert.equal(await textOf(pell, '.force-updater-dialog .current-version'), 'v0.2.0');
      assert.equal(await textOf(pell, '.force-updater-dialog .min-version'), 'v0.3.0');
      assert.match(await textOf(pell, '.force-updater-dialog'), /当前版本与数据库不兼容，需要更新后才能继续使用/);
      // With no feed to reach, the update fails and says so; the marker stays.
      assert.equal(await clickButton(pell, '.force-updater-dialog', '立即更新'), true);
      await waitFor(async () => /更新失败/.test(await textOf(pell, '.force-updater-dialog')), { what: 'the failure' });
      assert.match(await textOf(pell, '.force-updater-dialog'), /网络错误/);
      // This build names no website: the dialog sends nobody to one, and shows no link.
      assert.doesNotMatch(await textOf(pell, '.force-updater-dialog'), /官网/);
      assert.equal(await present(pell, '.force-updater-dialog a'), false);
      const stored = await pell.call('plugin:sql|select', { db: 'sqlite:pell.db', query: "SELECT value FROM settings WHERE key = 'minCompatibleVersion'", values: [] });
      assert.equal(stored[0].value, '0.3.0');
    } finally {
      await pell.stop();
      rmSync(home.HOME, { recursive: true, force: true });
    }
  });
});
