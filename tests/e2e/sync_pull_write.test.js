// A to-do stored while a run by hand downloads the server's newer database over
// a slow link: the list keeps it, the database holds it, and instead of
// "同步成功！" the page asks which version to keep (同步冲突); keeping the local
// version takes the to-do to the server.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { createConnection, createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { waitFor } from './harness.js';
import { clickText, eventually, openMain, recordToasts, sql, titles, toasts, typeTodo } from './todo_helpers.js';
import { DAV_PASSWORD, DAV_USER, startRclone } from './webdav_server.js';

// The database of these steps (about 45 KB) takes some 8 s each way.
const LINK_BYTES_PER_SECOND = 6000;
const TRANSFER_SECONDS = 8;

// A relay to a local port that moves each direction at about `bytesPerSecond`.
async function startSlowLink(targetPort, bytesPerSecond) {
  const piece = 1024;
  const pace = (from, to) =>
    from.on('data', (chunk) => {
      from.pause();
      const send = (at) => {
        if (at >= chunk.length || to.destroyed) return from.resume();
        to.write(chunk.subarray(at, at + piece));
        setTimeout(() => send(at + piece), (piece / bytesPerSecond) * 1000);
      };
      send(0);
    });
  const server = createServer((client) => {
    const upstream = createConnection({ host: '127.0.0.1', port: targetPort });

    pace(client, upstream);
    pace(upstream, client);
    for (const [a, b] of [[client, upstream], [upstream, client]]) {
      a.on('end', () => b.end());
      a.on('error', () => b.destroy());
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

async function useServer(pell, url) {
  await pell.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__pellPage.settingStore().saveSetting({ sync: arguments[0] }).then(() => done(null), (e) => done(String(e)))`,
    { protocol: 'webdav', url, username: DAV_USER, password: DAV_PASSWORD, interval: '-1' },
  );
  await waitFor(() => pell.script('return window.__pellPage.settingStore().setting.sync?.url === arguments[0]', url), {
    what: 'the settings to show the server',
  });
}

const remoteRecord = (root) => JSON.parse(readFileSync(join(root, 'sync_metadata.json'), 'utf8'));
const md5 = (file) => createHash('md5').update(readFileSync(file)).digest('hex');
const dialogText = (pell) => pell.script(`return document.querySelector('[role="dialog"]')?.textContent ?? null`);
const pressSync = (pell) => pell.driver.findElement(By.css('[data-testid="sync-button"]')).click();
const storedTitles = async (pell) =>
  (await sql(pell, "SELECT title FROM todos WHERE title <> '' ORDER BY sort_order")).map((row) => row.title);

let dav;
before(async () => (dav = await startRclone()));
after(async () => dav?.stop());

test('a to-do typed while a pull downloads stays, and the page asks which version to keep', async () => {
  const first = await openMain();
  let second, link;
  try {
    // Both devices reach the server over the slow link: the address travels
    // in the settings, with the database.
    link = await startSlowLink(Number(new URL(dav.url).port), LINK_BYTES_PER_SECOND);
    await typeTodo(first, '买牛奶');
    await useServer(first, link.url);
    await pressSync(first);
    await waitFor(() => existsSync(join(dav.root, 'sync_metadata.json')), {
      timeout: (TRANSFER_SECONDS + 15) * 1000,
      what: 'the first push',
    });

    // The second device, new and without a to-do of its own, takes the
    // server's version without a question.
    second = await openMain();
    await recordToasts(second);
    await useServer(second, link.url);
    await pressSync(second);
    await waitFor(async () => (await toasts(second)).length === 1, {
      timeout: (TRANSFER_SECONDS + 15) * 1000,
      what: 'the first download',
    });
    assert.deepEqual(await toasts(second), ['同步成功！']);
    assert.equal(await dialogText(second), null);
    await eventually(() => titles(second), ['买牛奶'], 'the pulled list');

    // The first device pushes a newer version; the second, unchanged since,
    // pulls it by hand and a to-do is typed while the file comes down.
    await typeTodo(first, '订机票');
    await pressSync(first);
    await waitFor(() => remoteRecord(dav.root).version === 2, {
      timeout: (TRANSFER_SECONDS + 15) * 1000,
      what: 'the second push',
    });
    await pressSync(second);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await typeTodo(second, '写周报');

    const asked = await waitFor(() => dialogText(second), {
      timeout: (TRANSFER_SECONDS + 15) * 1000,
      what: 'the conflict dialog after the download',
    });
    assert.match(asked, /同步冲突/);
    assert.deepEqual(await toasts(second), ['同步成功！'], 'no second success toast');
    assert.deepEqual(await titles(second), ['买牛奶', '写周报']);
    assert.deepEqual(await storedTitles(second), ['买牛奶', '写周报']);

    await clickText(second, '采用本地版本');
    await waitFor(async () => (await dialogText(second)) === null, { what: 'the dialog to close' });
    await waitFor(async () => (await toasts(second)).length === 2, {
      timeout: (TRANSFER_SECONDS + 15) * 1000,
      what: 'the push of the local version',
    });
    assert.deepEqual(await toasts(second), ['同步成功！', '同步成功！']);
    assert.equal(md5(join(dav.root, 'pell.db')), remoteRecord(dav.root).md5);
    assert.deepEqual(await titles(second), ['买牛奶', '写周报']);
    assert.deepEqual(await storedTitles(second), ['买牛奶', '写周报']);
  } finally {
    await second?.stop();
    await first.stop();
    await link?.stop();
  }
});
