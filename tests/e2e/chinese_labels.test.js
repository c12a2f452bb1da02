// Every window of the real program speaks Chinese: what a person sees or hears
// (texts, hidden ones included, tooltips, labels read aloud, placeholders) holds
// no English word beyond the program's own names, in the main window with its
// tour, menus, dialogs and popovers, and in the other windows.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { sleep, waitFor } from './harness.js';
import { openMain, passTour, rowButton, typeTodo } from './todo_helpers.js';
import { OWN_LATIN_WORDS, latinTexts, page } from './ui_helpers.js';

const ESCAPE = '\uE00C';
const LAYERS = '[role="dialog"], [role="alertdialog"], [data-reka-popper-content-wrapper]';

async function click(pell, css) {
  const element = await waitFor(async () => (await pell.driver.findElements(By.css(css)))[0], { what: css });
  await element.click();
}

async function english(pell, what, names = []) {
  // Lists, menus and dialogs fill in a frame after they open.
  await sleep(300);
  assert.deepEqual(await latinTexts(pell, [...OWN_LATIN_WORDS, ...names]), [], `English in ${what}`);
}

// Escape, one layer at a time, while a dialog or popover is open (with none
// open, Escape would hide the window).
async function closeLayers(pell, what) {
  const open = () =>
    pell.script(`return [...document.querySelectorAll(arguments[0])].some((node) => node.getBoundingClientRect().width > 0)`, LAYERS);
  for (let i = 0; i < 6 && (await open()); i++) {
    await pell.driver.actions().sendKeys(ESCAPE).perform();
    await sleep(250);
  }
  assert.equal(await pell.call('plugin:window|is_visible', { label: 'main' }), true, `Escape on ${what} hid the main window`);
}

describe('every label of every window is Chinese', () => {
  let pell;
  before(async () => {
    pell = await openMain({ tour: false });
  });
  after(async () => pell?.stop());

  test('the main window with its tour, menus, dialogs and popovers', async () => {
    await waitFor(() => pell.script(`return !!document.querySelector('.driver-popover')`), { what: 'the tour' });
    await english(pell, 'the first-run tour');
    await passTour(pell);
    await typeTodo(pell, '买牛奶');
    const reminderButton = () => rowButton(pell, '买牛奶', 'reminder-button');
    const cases = [
      ['the main window', async () => {}],
      ['the tool menu with each submenu', async () => {
        await click(pell, '[data-testid="tool-menu-button"]');
        for (const group of ['batch', 'import', 'export', 'copy']) {
          await click(pell, `[data-testid="tool-${group}"]`);
          await english(pell, `the tool menu's ${group} submenu`);
        }
      }, async () => click(pell, '[data-testid="tool-copy-text"]')],
      ['关于', async () => {
        await click(pell, '[data-testid="tool-menu-button"]');
        await click(pell, '[data-testid="tool-about"]');
      }],
      ['the edit dialog', async () => (await rowButton(pell, '买牛奶', 'edit-button')).click()],
      // Closed again by its own button.
      ['the reminder popover', () => reminderButton().then((b) => b.click()), () => reminderButton().then((b) => b.click())],
      ['the countdown popover', () => click(pell, '#countdown')],
      ['the running focus timer with its popover', async () => {
        await click(pell, '#tomato-clock');
        await click(pell, '#tomato-clock');
      }],
    ];
    for (const [what, open, close = () => closeLayers(pell, what)] of cases) {
      await open();
      await english(pell, what);
      await close();
    }
  });

  test('the overview, settings, inbox and mini windows', async () => {
    const windows = [
      ['overview', 'openOverviewWindow'],
      // The notification sound is chosen by the name the system gives it.
      ['setting', 'openSettingWindow', ['Default']],
      ['draft', 'openDraftWindow'],
      ['mini', 'openMiniWindow'],
    ];
    // With WebDAV chosen the settings window shows its sync rows too.
    await page(pell, `async (p) => p.settingStore().saveSetting({ sync: { protocol: 'webdav' } })`);
    for (const [label, opener, names = []] of windows) {
      await pell.switchTo('main');
      await page(pell, `async (p) => p.${opener}()`);
      await pell.switchTo(label);
      await waitFor(() => pell.script('return !!window.__pellPage && document.body.textContent.trim() !== ""'), {
        what: `the page of ${label}`,
      });
      await english(pell, `the window ${label}`, names);
    }
    // The overview's jump popover with its lists.
    await pell.switchTo('overview');
    await click(pell, 'button[title="跳转日期"]');
    await click(pell, '[data-testid="jump-year"]');
    await english(pell, "the overview's jump popover");
  });
});
