// The focus timer's length in the real program: a length that an earlier version
// stored as "300.0" still runs five minutes, and the lengths chosen with the
// minute buttons or typed into the field (at a person's speed and at a
// machine's) are stored as text of whole seconds.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, sleep, waitFor } from './harness.js';
import { clickText, eventually, execute, openMain, sql } from './todo_helpers.js';

const stored = (pell) => sql(pell, "SELECT value FROM settings WHERE key = 'tomatoClock.initialTime'");
const clock = (pell) => pell.driver.findElement(By.css('#tomato-clock')).getText();

// The clock of a run of `seconds` that started after the moment `since`: on a
// busy machine several seconds may have gone meanwhile.
async function startsAt(pell, seconds, since) {
  const shown = await waitFor(async () => {
    const text = await clock(pell);
    return /^\d\d:\d\d$/.test(text) && text;
  }, { what: 'the run' });
  const left = Number(shown.slice(0, 2)) * 60 + Number(shown.slice(3));
  const gone = Math.ceil((Date.now() - since) / 1000);
  assert.ok(left <= seconds && left >= seconds - gone - 1, `the clock shows ${shown} ${gone} s after a start at ${seconds} s`);
}

async function lengthField(pell) {
  await pell.driver.findElement(By.css('#tomato-clock')).click();
  return waitFor(async () => (await pell.driver.findElements(By.css('[data-testid="focus-minutes"]')))[0], {
    what: 'the length popover',
  });
}

describe("the focus timer's length", () => {
  const home = makeHome();
  let pell;
  before(async () => {
    const first = await openMain({ home, tour: true });
    await execute(first, 'INSERT INTO settings (key, value, updated_date) VALUES ($1, $2, $3)', [
      'tomatoClock.initialTime', '300.0', Date.now(),
    ]);
    await first.stop();
    pell = await openMain({ home });
  });
  after(async () => {
    await pell?.stop();
    rmSync(home.HOME, { recursive: true, force: true });
  });

  test('a length stored as "300.0" runs five minutes', async () => {
    await eventually(() => clock(pell), '开始专注', 'the idle clock');
    const since = Date.now();
    await pell.driver.findElement(By.css('#tomato-clock')).click();
    await startsAt(pell, 300, since);
  });

  test('chosen and typed lengths are stored as whole seconds', async () => {
    const cases = [
      ['the button 10分钟', () => clickText(pell, '10分钟'), '600'],
      ['the button 5分钟', () => clickText(pell, '5分钟'), '300'],
      ['2.5 typed at a person\'s speed', async (field) => {
        for (const key of '2.5') {
          await field.sendKeys(key);
          await sleep(200);
        }
        await pell.driver.findElement(By.css('[data-testid="focus-minutes-confirm"]')).click();
      }, '150'],
      ['1.5 typed at a machine\'s speed, then Enter on 确定', async (field) => {
        await field.sendKeys('1.5');
        await pell.driver.findElement(By.css('[data-testid="focus-minutes-confirm"]')).sendKeys(Key.ENTER);
      }, '90'],
    ];
    for (const [what, choose, seconds] of cases) {
      const field = await lengthField(pell);
      // Emptied as a person does, with keys: the driver's own clear() sends no
      // input event, so the clock's next tick would put the old length back.
      await field.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
      const since = Date.now();
      await choose(field);
      await eventually(() => stored(pell), [{ value: seconds }], what);
      await startsAt(pell, Number(seconds), since);
    }
  });
});
