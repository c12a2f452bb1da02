// Driving the settings window in the real program: opening it from the main
// window, its tabs, its rows' controls and the stored settings rows.
import { By } from 'selenium-webdriver';
import { waitFor } from './harness.js';
import { recordToasts, sql } from './todo_helpers.js';
import { page } from './ui_helpers.js';

export const storedSetting = async (pell, key) =>
  (await sql(pell, 'SELECT value FROM settings WHERE key = $1', [key]))[0]?.value;

export const rowControl = (pell, id, selector = '*') =>
  waitFor(async () => (await pell.driver.findElements(By.css(`[data-row="${id}"] ${selector}`)))[0], {
    what: `the control of row ${id}`,
  });

export async function showTab(pell, tab) {
  await (await pell.driver.findElement(By.css(`[data-tab="${tab}"]`))).click();
  await waitFor(() => pell.script(`return document.querySelector('[data-tab="${tab}"]').ariaSelected === 'true'`), {
    what: `the tab ${tab}`,
  });
}

export async function choose(pell, rowId, label) {
  await (await rowControl(pell, rowId, 'button[role="combobox"]')).click();
  const option = await waitFor(
    async () => (await pell.driver.findElements(By.xpath(`//*[@role="option"][normalize-space()="${label}"]`)))[0],
    { what: `the choice ${label}` },
  );
  await option.click();
}

export async function openSettings(pell) {
  await pell.switchTo('main');
  await page(pell, `async (p) => p.openSettingWindow()`);
  await pell.switchTo('setting');
  await waitFor(() => pell.script('return !!document.querySelector("[data-tab]")'), { what: 'the settings tabs' });
  // A window left open by the test before keeps its tab.
  await showTab(pell, 'base');
  await recordToasts(pell);
}
