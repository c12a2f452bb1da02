// Answers of the command transport while one call takes seconds: the calls sent
// after it, from its own window and from another, are answered while it runs.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startPell } from './harness.js';

const DB = 'sqlite:pell.db';
const LONG_ROWS = 30_000_000;
const LONG_SELECT = `WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ${LONG_ROWS})
  SELECT count(*) AS c FROM n`;
// What the page marks once the long call is answered (local storage is shared
// by all our windows).
const DONE_KEY = 'e2e-long-call-done';

// Installs window.__e2eCall(identifier, args): the command's answer as JSON.
const INSTALL_CALL = `window.__e2eCall = (identifier, args) =>
  fetch('pell://localhost/__ipc__/' + encodeURIComponent(identifier), { method: 'POST', body: JSON.stringify(args) })
    .then((r) => r.json());`;

// Sends the short calls one after another from the current window; for each,
// its answer and whether the long call was still unanswered when it came.
async function shortCalls(pell) {
  await pell.script(INSTALL_CALL);
  return pell.driver.executeAsyncScript(
    `const [db, key, done] = arguments;
     (async () => {
       const out = [];
       for (const [identifier, args] of [['plugin:app|version', {}],
                                         ['plugin:sql|select', { db, query: 'SELECT 1 AS one', values: [] }]]) {
         const value = await window.__e2eCall(identifier, args);
         out.push({ identifier, value, longStillRunning: localStorage.getItem(key) === null });
       }
       return out;
     })().then(done, (e) => done(String(e)));`,
    DB,
    DONE_KEY,
  );
}

test('a long select holds back no answer of a later call, in its window or another', async () => {
  const pell = await startPell();
  try {
    await pell.createWindow('overview', { url: '/overview' });
    await pell.script(INSTALL_CALL);
    await pell.script(
      `const [db, query, key] = arguments;
       localStorage.removeItem(key);
       window.__e2eLong = window.__e2eCall('plugin:sql|select', { db, query, values: [] })
         .then((rows) => { localStorage.setItem(key, '1'); return rows; });`,
      DB,
      LONG_SELECT,
      DONE_KEY,
    );
    const expected = [
      { identifier: 'plugin:app|version', value: '0.2.0', longStillRunning: true },
      { identifier: 'plugin:sql|select', value: [{ one: 1 }], longStillRunning: true },
    ];
    assert.deepEqual(await shortCalls(pell), expected, 'from the same window');
    await pell.switchTo('overview');
    assert.deepEqual(await shortCalls(pell), expected, 'from another window');

    await pell.switchTo('main');
    await pell.driver.manage().setTimeouts({ script: 120_000 });
    const rows = await pell.driver.executeAsyncScript('window.__e2eLong.then(arguments[0], (e) => arguments[0](String(e)))');
    assert.deepEqual(rows, [{ c: LONG_ROWS }]);
  } finally {
    await pell.stop();
  }
});
