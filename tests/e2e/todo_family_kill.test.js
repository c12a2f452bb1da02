// 删除所有重复 of a repeating to-do with sub-to-dos and stored occurrences, the
// program killed while it deletes: after a restart the family is whole or gone,
// in the database and in the list, never a part of it.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { test } from 'node:test';
import { makeHome, sleep } from './harness.js';
import { day, deleteRowAs, eventually, execute, openMain, sql, titles } from './todo_helpers.js';

const KILLS = 3;
const yesterday = day(-1);
const today = day(0);

const TEMPLATES = [
  ['260101000000001', '晨练', null],
  ['260101000000002', '热身', '260101000000001'],
  ['260101000000003', '放松', '260101000000001'],
];
const TEMPLATE_IDS = TEMPLATES.map(([id]) => id);

async function seedFamily(pell) {
  for (const [id, title, parent] of TEMPLATES) {
    await execute(
      pell,
      `INSERT INTO todos (id, title, completed, date, sort_order, parent_id, repeat) VALUES ($1, $2, 0, $3, 1, $4, 'daily')`,
      [id, title, yesterday.number, parent],
    );
  }
  // Yesterday's and today's occurrences, the sub-to-dos under their parent's row.
  for (const [n, date] of [yesterday, today].entries()) {
    const parentRow = `26010100000010${n}`;
    for (const [k, [id, title, parent]] of TEMPLATES.entries()) {
      await execute(
        pell,
        `INSERT INTO todo_repeat_items (id, todo_id, title, completed, date, sort_order, parent_id)
         VALUES ($1, $2, $3, $4, $5, 1, $6)`,
        [parent ? `2601010000002${n}${k}` : parentRow, id, title, n, date.number, parent ? parentRow : null],
      );
    }
  }
}

// Each deleted occurrence row costs a moment (about a second on a quick machine),
// so that the deletion outlasts the wait before the kill and the kill lands
// inside it rather than after it.
async function slowDeletes(pell) {
  await execute(pell, 'CREATE TABLE slow_rows (x INTEGER)');
  await execute(
    pell,
    'INSERT INTO slow_rows WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 6000) SELECT x FROM c',
  );
  await execute(
    pell,
    `CREATE TRIGGER slow_occurrence_delete BEFORE DELETE ON todo_repeat_items
     BEGIN SELECT count(*) FROM slow_rows a, slow_rows b; END`,
  );
}

const familyCounts = async (pell) => {
  const marks = TEMPLATE_IDS.map((_, i) => `$${i + 1}`).join(',');
  const [templates] = await sql(pell, `SELECT COUNT(*) AS n FROM todos WHERE id IN (${marks})`, TEMPLATE_IDS);
  const [rows] = await sql(pell, `SELECT COUNT(*) AS n FROM todo_repeat_items WHERE todo_id IN (${marks})`, TEMPLATE_IDS);
  return { templates: templates.n, rows: rows.n };
};

// Kills the program as soon as a part of the family is seen gone, or after `ms`.
async function killDuring(pell, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const counts = await familyCounts(pell).catch(() => null);
    if (counts && counts.templates < TEMPLATES.length) break;
    await sleep(10);
  }
  process.kill(pell.programPid, 'SIGKILL');
}

test('删除所有重复 killed while it deletes leaves the family whole or gone after a restart', async () => {
  const home = makeHome();
  let pell;
  let killedInside = 0;
  try {
    pell = await openMain({ home, tour: true });
    await slowDeletes(pell);
    for (let kill = 1; kill <= KILLS; kill++) {
      if ((await familyCounts(pell)).templates === 0) await seedFamily(pell);
      await pell.call('plugin:event|emit', { event: 'todos-postponed', payload: null });
      await eventually(() => titles(pell), ['晨练'], `round ${kill}: the family shown`);
      await deleteRowAs(pell, '晨练', '删除所有重复');
      await killDuring(pell, 200 + Math.random() * 800);
      await pell.stop();

      pell = await openMain({ home });
      assert.deepEqual(await sql(pell, 'PRAGMA integrity_check'), [{ integrity_check: 'ok' }]);
      const counts = await familyCounts(pell);
      const whole = counts.templates === TEMPLATES.length && counts.rows === 6;
      const gone = counts.templates === 0 && counts.rows === 0;
      assert.ok(whole || gone, `after kill ${kill} the family is neither whole nor gone: ${JSON.stringify(counts)}`);
      await eventually(() => titles(pell), whole ? ['晨练'] : [], `after kill ${kill}: the list`);
      if (whole) {
        killedInside++;
        const children = await pell.script(`return document.querySelectorAll('[data-testid="todo-child-row"]').length`);
        assert.equal(children, 2, `after kill ${kill}: both sub-to-dos shown`);
      }
    }
    assert.ok(killedInside > 0, 'every kill came after the deletion had ended: none tried it half done');
  } finally {
    await pell?.stop();
    rmSync(home.HOME, { recursive: true, force: true });
  }
});
