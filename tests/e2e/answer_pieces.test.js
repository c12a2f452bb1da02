// Large answers of the command transport come in pieces that the calling page
// reads one by one: whole and in order through the page's invoke, in two
// windows at once, only for the page that made the call (not another window,
// not a foreign frame inside it), and nothing of them stands in the way after
// that page reloads.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startPell, waitFor } from './harness.js';
import { execute, sql } from './todo_helpers.js';

const DB = 'sqlite:pell.db';
const ROWS = 40_000;
const BATCH = 1000; // rows per reference read: an answer far below one piece
// Titles of mixed length with text of one to four bytes a character: about 8 MB in all.
const FILL = `WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ${ROWS})
  INSERT INTO e2e_big (id, title) SELECT x, printf('%05d 待办 «näive» 😀 "q" \\ ', x) || replace(printf('%.*c', x % 97, 'x'), 'x', '日程')
  FROM n`;
const BIG_QUERY = 'SELECT id, title FROM e2e_big ORDER BY id';

// Page scripts. A raw call that leaves the pieces unread: {status, pieces header}.
const RAW_CALL = `const [db, query, done] = arguments;
  fetch('pell://localhost/__ipc__/' + encodeURIComponent('plugin:sql|select'),
        { method: 'POST', body: JSON.stringify({ db, query, values: [] }) })
    .then(async (r) => { await r.text(); done({ status: r.status, pieces: r.headers.get('Pell-Answer-Pieces') }); })
    .catch((e) => done({ status: 0, pieces: String(e) }));`;
// One piece request: {status, value}.
const PIECE = `const [path, done] = arguments;
  fetch('pell://localhost/__ipc_piece__/' + path, { method: 'POST', body: '' })
    .then(async (r) => done({ status: r.status, value: await r.json().catch(() => null) }))
    .catch((e) => done({ status: 0, value: String(e) }));`;
// The select through the page's own invoke.
const INVOKE = `const [db, query, done] = arguments;
  window.__pell.invoke('plugin:sql|select', { db, query, values: [] }).then(done, (e) => done({ error: String(e) }));`;

describe('answers in pieces', () => {
  let pell;
  let stored; // the rows as SQLite holds them, read in answers of one piece each

  before(async () => {
    pell = await startPell();
    await pell.driver.manage().setTimeouts({ script: 120_000 });
    await execute(pell, 'CREATE TABLE e2e_big (id INTEGER PRIMARY KEY, title TEXT NOT NULL)');
    await execute(pell, FILL);
    stored = [];
    for (let from = 1; from <= ROWS; from += BATCH) {
      stored.push(...(await sql(pell, 'SELECT id, title FROM e2e_big WHERE id >= ? AND id < ? ORDER BY id', [from, from + BATCH])));
    }
    assert.equal(stored.length, ROWS);
    await pell.createWindow('overview', { url: '/overview' });
  });
  after(() => pell?.stop());

  const raw = () => pell.driver.executeAsyncScript(RAW_CALL, DB, BIG_QUERY);
  const piece = (path) => pell.driver.executeAsyncScript(PIECE, path);

  test('a select of several MB arrives through the page invoke whole and in order', async () => {
    const { status, pieces } = await raw();
    assert.equal(status, 200);
    assert.match(pieces ?? '', /^\d+ \d+$/, 'the answer comes in pieces');
    assert.ok(Number(pieces.split(' ')[1]) > 4, `several pieces (${pieces})`);
    const rows = await pell.driver.executeAsyncScript(INVOKE, DB, BIG_QUERY);
    assert.equal(rows.length, ROWS);
    assert.deepEqual(rows, stored);
  });

  test('two large answers asked for together in two windows each arrive whole', async () => {
    // Both pages send at one moment of the shared clock, set ahead far enough for the switch.
    const at = Date.now() + 1500;
    for (const label of ['overview', 'main']) {
      await pell.switchTo(label);
      await pell.script(
        `const [db, query, at] = arguments;
         window.__e2eBig = new Promise((r) => setTimeout(r, Math.max(0, at - Date.now())))
           .then(() => window.__pell.invoke('plugin:sql|select', { db, query, values: [] }))
           .catch((e) => ({ error: String(e) }));`,
        DB,
        BIG_QUERY,
        at,
      );
    }
    for (const label of ['main', 'overview']) {
      await pell.switchTo(label);
      const rows = await pell.driver.executeAsyncScript('window.__e2eBig.then(arguments[0])');
      assert.equal(rows.length, ROWS, label);
      assert.deepEqual(rows, stored, label);
    }
  });

  test('a piece is given once, only to the page that made the call', async () => {
    await pell.switchTo('main');
    const { pieces } = await raw();
    const [id, count] = pieces.split(' ').map(Number);
    const refused = (index, which = id) => ({
      status: 404,
      value: `no piece ${index} of answer ${which} for this page`,
    });

    await pell.switchTo('overview');
    assert.deepEqual(await piece(`${id}/1`), refused(1), 'from another window');
    assert.deepEqual(await piece(`${id + 1000}/1`), refused(1, id + 1000), 'an unknown id');
    for (const path of ['', `${id}`, `${id}/`, `${id}/x`, `x/1`, `${id}/1/2`, `-1/1`]) {
      assert.deepEqual(
        await piece(path),
        { status: 400, value: 'an answer piece is asked for as /__ipc_piece__/<id>/<index>' },
        `the path ${JSON.stringify(path)}`,
      );
    }

    await pell.switchTo('main');
    assert.deepEqual(await piece(`${id}/0`), refused(0), 'the first piece went as the response');
    assert.deepEqual(await piece(`${id}/${count}`), refused(count), 'past the last piece');
    const first = await piece(`${id}/1`);
    assert.equal(first.status, 200);
    assert.ok(Array.isArray(first.value) && first.value.length > 0);
    assert.deepEqual(first.value[0], stored.find((row) => row.id === first.value[0].id));
    assert.deepEqual(await piece(`${id}/1`), refused(1), 'a piece is given once');
    for (let k = 2; k < count; k++) assert.equal((await piece(`${id}/${k}`)).status, 200, `piece ${k}`);
    assert.deepEqual(await piece(`${id}/2`), refused(2), 'an answer read out is gone');
  });

  test('a frame of another origin inside the calling page takes no piece', async () => {
    await pell.switchTo('main');
    const { pieces } = await raw();
    const [id, count] = pieces.split(' ').map(Number);
    // A sandboxed frame has an opaque origin; whatever it learns, the piece must stay for the page.
    const said = await pell.driver.executeAsyncScript(
      `const [path, done] = arguments;
       const frame = document.createElement('iframe');
       frame.setAttribute('sandbox', 'allow-scripts');
       frame.srcdoc = '<script>fetch("pell://localhost/__ipc_piece__/' + path + '", { method: "POST" })' +
         '.then((r) => "answered " + r.status, () => "refused").then((s) => parent.postMessage(s, "*"));<' + '/script>';
       window.addEventListener('message', function heard(e) {
         if (e.source !== frame.contentWindow) return;
         window.removeEventListener('message', heard);
         frame.remove();
         done(e.data);
       });
       document.body.appendChild(frame);`,
      `${id}/1`,
    );
    assert.ok(['refused', 'answered 404'].includes(said), `the frame: ${said}`);
    for (let k = 1; k < count; k++) assert.equal((await piece(`${id}/${k}`)).status, 200, `piece ${k} for the page`);
  });

  test('a page reloaded during a large answer leaves the program answering', async () => {
    await pell.switchTo('main');
    const { pieces } = await raw();
    const [id] = pieces.split(' ').map(Number);
    // Another call in flight, then the reload.
    await pell.script(
      `const [db, query] = arguments;
       window.__pell.invoke('plugin:sql|select', { db, query, values: [] });
       setTimeout(() => location.reload(), 0);`,
      DB,
      BIG_QUERY,
    );
    await waitFor(() => pell.script('return document.readyState === "complete" && !!window.__pell && !window.__e2eBig'), {
      what: 'the reloaded page',
      timeout: 20_000,
    });
    assert.deepEqual(await piece(`${id}/1`), { status: 404, value: `no piece 1 of answer ${id} for this page` },
      'the page before took its pieces along');
    assert.equal(await pell.call('plugin:app|version'), '0.2.0');
    const rows = await pell.driver.executeAsyncScript(INVOKE, DB, BIG_QUERY);
    assert.deepEqual(rows, stored);
    await pell.switchTo('overview');
    assert.deepEqual(await pell.driver.executeAsyncScript(INVOKE, DB, 'SELECT count(*) AS c FROM e2e_big'), [{ c: ROWS }]);
  });
});
