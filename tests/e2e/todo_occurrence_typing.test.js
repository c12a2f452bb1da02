// Typing into the title of a repeat occurrence that no change has stored yet, in
// the real program with real keys at a person's speed: the first key stores the
// occurrence, and the row keeps its input, focus and caret for the keys after it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { sleep, waitFor } from './harness.js';
import { xdotool } from './page_desktop.js';
import { day, eventually, execute, openMain, showDay, sql } from './todo_helpers.js';

const TYPED = 'ABC';
// A person's pace: 150 to 250 ms between keys.
const pause = () => sleep(150 + Math.random() * 100);

const typists = {
  'real X keys': async () => {
    for (const key of TYPED) {
      await xdotool('key', '--clearmodifiers', key);
      await pause();
    }
  },
  'driver keys': async (input) => {
    for (const key of TYPED) {
      await input.sendKeys(key);
      await pause();
    }
  },
};

const weekday = (target) => (new Date(`${target.value}T12:00:00`).getDay() + 6) % 7;

// Each case types on a day of its own, where its to-do has no stored row yet.
const cases = [
  { template: 'daily', typist: 'real X keys', target: day(1) },
  { template: 'daily', typist: 'driver keys', target: day(2) },
  { template: 'weekly', typist: 'real X keys', target: day(3) },
  { template: 'weekly', typist: 'driver keys', target: day(4) },
  { template: 'sub-to-do', typist: 'real X keys', target: day(5) },
  { template: 'sub-to-do', typist: 'driver keys', target: day(6) },
];

const TEMPLATES = {
  daily: { id: '260101000000101', title: '晨跑', repeat: 'daily', days: null, parent: null },
  weekly: {
    id: '260101000000102',
    title: '周会',
    repeat: 'weekly',
    days: `,${cases.filter((c) => c.template === 'weekly').map((c) => weekday(c.target)).join(',')},`,
    parent: null,
  },
  // A sub-to-do of a daily family: its first key stores the whole family.
  'sub-to-do': { id: '260101000000104', title: '拉伸', repeat: 'daily', days: null, parent: '260101000000103' },
};
const FAMILY_PARENT = { id: '260101000000103', title: '锻炼', repeat: 'daily', days: null, parent: null };

const storedTitles = (pell, template, target) =>
  sql(pell, 'SELECT title FROM todo_repeat_items WHERE todo_id = $1 AND date = $2', [template.id, target.number]);

// The title of the to-do on the shown day, as a top-level or a sub-to-do row.
const titleElement = (pell, title) =>
  waitFor(
    async () =>
      (await pell.driver.findElements(By.xpath(`//*[@data-testid="todo-title"][.="${title}"]`)))[0],
    { what: `the title "${title}"` },
  );

const focusedInput = (pell) =>
  pell.script(`const input = document.activeElement;
    return input?.dataset.testid === 'todo-title-input' ? { value: input.value, caret: input.selectionStart } : null`);

let pell;
before(async () => {
  pell = await openMain();
  const insert = `INSERT INTO todos (id, title, completed, date, sort_order, repeat, repeat_days, parent_id)
    VALUES ($1, $2, 0, $3, $4, $5, $6, $7)`;
  for (const [i, t] of [TEMPLATES.daily, TEMPLATES.weekly, FAMILY_PARENT, TEMPLATES['sub-to-do']].entries()) {
    await execute(pell, insert, [t.id, t.title, day(0).number, i + 1, t.repeat, t.days, t.parent]);
  }
});
after(async () => pell?.stop());

for (const { template: kind, typist, target } of cases) {
  test(`"${TYPED}" typed into an untouched ${kind} occurrence with ${typist}`, async () => {
    const template = TEMPLATES[kind];
    await showDay(pell, target);
    assert.deepEqual(await storedTitles(pell, template, target), [], 'the occurrence is untouched');

    await pell.call('plugin:window|set_focus', { label: 'main' });
    await (await titleElement(pell, template.title)).click();
    const start = await waitFor(() => focusedInput(pell), { what: 'the focused title input' });
    assert.equal(start.value, template.title);
    const input = await pell.driver.switchTo().activeElement();
    await typists[typist](input);

    const expected = template.title.slice(0, start.caret) + TYPED + template.title.slice(start.caret);
    await eventually(() => focusedInput(pell), { value: expected, caret: start.caret + TYPED.length },
      'every key in the input that kept the focus and the caret');
    await eventually(() => storedTitles(pell, template, target), [{ title: expected }], 'one stored row with the typed title');

    await input.sendKeys(Key.ESCAPE);
    await titleElement(pell, expected);
    assert.deepEqual(await storedTitles(pell, template, target), [{ title: expected }], 'the shown title is stored');
    if (template.parent) {
      assert.deepEqual(await storedTitles(pell, FAMILY_PARENT, target), [{ title: FAMILY_PARENT.title }],
        'the family stored with it');
    }
  });
}
