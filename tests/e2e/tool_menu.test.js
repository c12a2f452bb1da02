// The main window's tool menu in the real program, chosen with WebDriver's
// clicks: copying the listed to-dos (read back from the X clipboard), importing
// clipboard text of every shape, the three exports saved in the download folder
// and compared byte for byte, the tray's items answered by the main page, the
// batch entries on the listed to-dos and 关于.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { makeHome, sleep, waitFor } from './harness.js';
import {
  choose, counters, day, element, eventually, execute, openMain, putClipboard, readClipboard, recordToasts, showDay, sql,
  titles, toasts,
} from './todo_helpers.js';
import { clickItem, menuEntries, startWatcher } from './tray_launch.js';

const today = day(0);


const dialogText = (pell) =>
  pell.script(`return [...document.querySelectorAll('[role="alertdialog"], [role="dialog"]')].map((n) => n.textContent).join(' ')`);
const dialogArea = (pell) => pell.script(`return document.querySelector('[role="alertdialog"] textarea, [role="dialog"] textarea')?.value ?? null`);

async function confirmButton(pell) {
  const button = await waitFor(
    async () =>
      (await pell.driver.findElements(By.xpath('//*[@role="alertdialog" or @role="dialog"]//button[normalize-space()="确定"]'))).at(-1),
    { what: 'the 确定 button' },
  );
  await button.click();
}

// Waits for `file` to hold `expected` (a Buffer); on time-out shows what it holds.
async function savedAs(file, expected) {
  await waitFor(() => existsSync(file) && readFileSync(file).equals(expected), { what: `the saved ${file}` }).catch(() =>
    assert.equal(existsSync(file) ? readFileSync(file).toString('utf8') : null, expected.toString('utf8')),
  );
}

const DOWNLOADS = '导出的文件';

describe('the tool menu', () => {
  const home = makeHome();
  const downloads = join(home.HOME, DOWNLOADS);
  let pell;
  let watcher;
  before(async () => {
    // The user's download folder, as xdg-user-dirs names it.
    writeFileSync(join(home.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="$HOME/${DOWNLOADS}"\n`);
    watcher = await startWatcher();
    pell = await openMain({ home, tour: true });
    const insert = 'INSERT INTO todos (id, title, completed, date, sort_order, content, parent_id) VALUES ($1, $2, $3, $4, $5, $6, $7)';
    for (const row of [
      ['old', '旧事', 1, 20250106, 1, null, null],
      ['report', '周报', 0, today.number, 2, '周五前提交', null],
      ['data', '收集数据', 1, today.number, 1, null, 'report'],
      ['milk', '买"牛奶",面包', 0, today.number, 3, '两行\n说明', null],
    ]) await execute(pell, insert, row);
    // The main list reloads when to-dos have been moved in from elsewhere.
    await pell.call('plugin:event|emit', { event: 'todos-postponed', payload: null });
    await eventually(() => titles(pell), ['周报', '买"牛奶",面包'], 'the seeded list');
    await recordToasts(pell);
  });
  after(async () => {
    await pell?.stop();
    await watcher?.stop();
    rmSync(home.HOME, { recursive: true, force: true });
  });

  test('copies the listed to-dos as Markdown and as a text list', async () => {
    const cases = [
      ['copy-markdown', '- [ ] 周报: 周五前提交\n  - [x] 收集数据\n- [ ] 买"牛奶",面包: 两行 说明'],
      ['copy-text', '1. 周报: 周五前提交\n  - 收集数据\n2. 买"牛奶",面包: 两行\n说明'],
    ];
    for (const [entry, expected] of cases) {
      await putClipboard('');
      const before = (await toasts(pell)).length;
      await choose(pell, 'copy', entry);
      await waitFor(async () => (await readClipboard()) === expected, { what: `the ${entry} text` }).catch(async () =>
        assert.equal(await readClipboard(), expected),
      );
      await eventually(async () => (await toasts(pell)).slice(before), ['已复制到剪贴板！'], `the toast of ${entry}`);
    }
  });

  test('every row of the menu and of its submenus has an icon before its label', async () => {
    // Each open menu's rows: the label and whether an icon is drawn before it.
    const rows = () =>
      pell.script(`return [...document.querySelectorAll('[role="menu"]')].map((menu) =>
        [...menu.querySelectorAll('[role="menuitem"]')].map((row) => {
          const icon = row.firstElementChild;
          const label = [...row.childNodes].find((node) => node !== icon && node.textContent.trim());
          const drawn = icon?.tagName === 'svg' && icon.getBoundingClientRect().width > 0;
          const before = drawn && label && (() => {
            const range = document.createRange();
            range.selectNodeContents(label);
            return icon.getBoundingClientRect().right <= range.getBoundingClientRect().left;
          })();
          return [row.textContent.trim(), !!before];
        }))`);
    const withIcons = (labels) => labels.map((label) => [label, true]);
    const groups = [
      ['batch', ['设为今日', '设为完成', '设为未完成', '删除']],
      ['import', ['从剪贴板导入']],
      ['export', ['Markdown', 'HTML', 'CSV']],
      ['copy', ['Markdown', '文本列表']],
    ];
    await (await element(pell, '[data-testid="tool-menu-button"]')).click();
    await element(pell, '[role="menu"]', 'the menu');
    assert.deepEqual((await rows())[0], withIcons(['批量处理', '复制待办', '导入待办', '导出待办', '设置', '关于']));
    for (const [group, labels] of groups) {
      await (await element(pell, `[data-testid="tool-${group}"]`)).click();
      await waitFor(async () => (await rows())[1]?.[0]?.[0] === labels[0], { what: `the ${group} submenu` });
      assert.deepEqual((await rows())[1], withIcons(labels), `the ${group} submenu`);
      writeFileSync(join(process.env.PELL_E2E_SHOTS ?? home.HOME, `tool-menu-${group}.png`),
        Buffer.from(await pell.driver.takeScreenshot(), 'base64'));
    }
    // Closes the menu with a harmless choice.
    await (await element(pell, '[data-testid="tool-copy-text"]')).click();
    await waitFor(async () => (await rows()).length === 0, { what: 'the menu to close' });
  });

  test('exports every date as Markdown, HTML and CSV files in the download folder', async () => {
    const t = today.value;
    const cases = [
      ['export-markdown', '导出 Markdown', '待办（全部）.md',
        `## 2025-01-06\n\n- [x] 旧事\n\n## ${t}\n\n- [ ] 周报: 周五前提交\n  - [x] 收集数据\n- [ ] 买"牛奶",面包: 两行 说明`],
      ['export-csv', '导出 CSV', '待办（全部）.csv',
        `\uFEFF时间,标题,状态,描述\n2025-01-06,旧事,已完成,\n${t},周报,未完成,周五前提交\n${t},└收集数据,已完成,\n` +
        `${t},"买""牛奶"",面包",未完成,"两行\n说明"`],
      ['export-html', '导出 HTML', '待办（全部）.html', null],
    ];
    for (const [entry, title, name, text] of cases) {
      // The HTML fragment is the page's own formatter output (its rules are the
      // formatter's unit tests); here it is checked for what these rows give.
      const expected = Buffer.from(
        text ??
          (await pell.driver.executeAsyncScript(
            `const done = arguments[0];
             const p = window.__pellPage;
             p.getTodosForExport().then((list) => done(p.toHtml(list)), (e) => done('failed: ' + e))`,
          )),
        'utf8',
      );
      await choose(pell, 'export', entry);
      await waitFor(async () => (await dialogText(pell)).includes(title), { what: `the range dialog ${title}` });
      await (await pell.driver.findElement(By.xpath('//*[@role="radio"][normalize-space()="全部"]'))).click();
      await confirmButton(pell);
      await savedAs(join(downloads, name), expected);
      if (text !== null) continue;
      const html = expected.toString('utf8');
      for (const part of [
        '<h2>2025-01-06</h2>', `<h2>${t}</h2>`, '<h2>2025</h2>', 'class="contribution-graph"',
        '买&quot;牛奶&quot;,面包: 两行 说明', 'style="margin-left: 20px;"', 'title="2025-01-06：1 条待办"',
      ]) assert.ok(html.includes(part), `the HTML holds ${part}`);
    }
    // A second export of the same range keeps the first file.
    await choose(pell, 'export', 'export-csv');
    await waitFor(async () => (await dialogText(pell)).includes('导出 CSV'), { what: 'the range dialog again' });
    await (await pell.driver.findElement(By.xpath('//*[@role="radio"][normalize-space()="全部"]'))).click();
    await confirmButton(pell);
    await savedAs(join(downloads, '待办（全部） (1).csv'), readFileSync(join(downloads, '待办（全部）.csv')));
    assert.deepEqual(readdirSync(downloads).sort(), ['待办（全部） (1).csv', '待办（全部）.csv', '待办（全部）.html', '待办（全部）.md']);
  });

  test('imports three lines from the clipboard after the listed to-dos', async () => {
    await putClipboard('\n读书: 第三章\n  - [x] 借书卡\n跑步\n\n');
    const before = (await toasts(pell)).length;
    await choose(pell, 'import', 'import-clipboard');
    await waitFor(async () => (await dialogText(pell)).includes('确定导入以下待办？'), { what: 'the import question' });
    assert.equal(await dialogArea(pell), '读书: 第三章\n  - [x] 借书卡\n跑步');
    await confirmButton(pell);
    await eventually(() => titles(pell), ['周报', '买"牛奶",面包', '读书', '跑步'], 'the imported rows');
    await eventually(async () => (await toasts(pell)).slice(before), ['已将 3 条待办导入！'], 'the toast');
    const stored = await sql(pell, `SELECT t.title, t.content, t.completed, t.date, t.sort_order, p.title AS parent
      FROM todos t LEFT JOIN todos p ON p.id = t.parent_id WHERE t.title IN ('读书', '借书卡', '跑步') ORDER BY t.sort_order`);
    assert.deepEqual(stored, [
      { title: '读书', content: '第三章', completed: 0, date: today.number, sort_order: 4, parent: null },
      { title: '借书卡', content: null, completed: 1, date: today.number, sort_order: 5, parent: '读书' },
      { title: '跑步', content: null, completed: 0, date: today.number, sort_order: 6, parent: null },
    ]);
  });

  test('an import of 2,000 lines lands whole and in order, announced once, with one toast', async () => {
    // 400 numbered lines, each followed by four sub-to-dos.
    const lines = [];
    const expected = [];
    for (let i = 1; i <= 400; i++) {
      lines.push(`${i}. 批量${i}`);
      expected.push({ title: `批量${i}`, parent: null });
      for (let k = 1; k <= 4; k++) {
        lines.push(`  - [ ] 子项${i}-${k}`);
        expected.push({ title: `子项${i}-${k}`, parent: `批量${i}` });
      }
    }
    await putClipboard(lines.join('\n'));
    const shown = await titles(pell);
    const before = (await toasts(pell)).length;
    const [{ first }] = await sql(pell, 'SELECT COUNT(*) + 1 AS first FROM todos WHERE date = $1 AND repeat IS NULL', [today.number]);
    const [{ stored: totalBefore }] = await sql(pell, 'SELECT COUNT(*) AS stored FROM todos');
    await eventually(async () => (await counters(pell)).total, `总 ${totalBefore}`, 'the total of the earlier steps');
    // Counts the page's announcements and every total the bottom bar shows.
    await pell.script(`
      window.__e2eHeard = { 'todos-updated': 0, 'db-executed': 0 };
      const ipc = window.__pellIpc, event = ipc.event.bind(ipc);
      ipc.event = (name, payload) => {
        if (name in window.__e2eHeard) window.__e2eHeard[name]++;
        return event(name, payload);
      };
      const total = document.querySelector('[data-testid="total-count"]');
      window.__e2eTotals = [total.textContent.trim()];
      new MutationObserver(() => window.__e2eTotals.at(-1) !== total.textContent.trim() && window.__e2eTotals.push(total.textContent.trim()))
        .observe(total, { childList: true, subtree: true, characterData: true });`);
    await choose(pell, 'import', 'import-clipboard');
    await waitFor(async () => (await dialogText(pell)).includes('确定导入以下待办？'), { what: 'the import question' });
    await confirmButton(pell);
    await waitFor(async () => (await toasts(pell)).length > before, { timeout: 30000, what: 'the toast' });
    assert.deepEqual((await toasts(pell)).slice(before), ['已将 2000 条待办导入！']);
    const stored = await sql(pell, `SELECT t.title, p.title AS parent, t.sort_order, t.date FROM todos t
      LEFT JOIN todos p ON p.id = t.parent_id WHERE t.title LIKE '批量%' OR t.title LIKE '子项%' ORDER BY t.rowid`);
    assert.deepEqual(stored.map(({ title, parent }) => ({ title, parent })), expected, 'every line stored, in order');
    assert.deepEqual(stored.map((row) => row.sort_order), expected.map((_, i) => first + i), 'numbered on');
    assert.ok(stored.every((row) => row.date === today.number));
    await eventually(() => titles(pell), [...shown, ...expected.filter((e) => !e.parent).map((e) => e.title)], 'the list');
    await sleep(1000);
    assert.deepEqual(await pell.script('return window.__e2eHeard'), { 'todos-updated': 1, 'db-executed': 1 });
    const totals = await pell.script('return window.__e2eTotals');
    assert.deepEqual(totals, [`总 ${totalBefore}`, `总 ${totalBefore + 2000}`], 'the total changes once');
    await execute(pell, "DELETE FROM todos WHERE title LIKE '批量%' OR title LIKE '子项%'");
    await pell.call('plugin:event|emit', { event: 'todos-postponed', payload: null });
    await eventually(() => titles(pell), shown, 'the list as before');
  });

  test('clipboard text of any shape imports what it holds, or nothing and no question', async () => {
    const long = '长'.repeat(5000);
    const markup = '<b>粗体</b> & <img src=x onerror="window.__injected=1">';
    // 100,000 lines, 10 MB: refused whole, before anything is written.
    const huge = Array.from({ length: 100_000 }, (_, i) => `${i + 1}. ${'很多'.repeat(16)}${i}`).join('\n');
    const cases = [
      // clipboard, titles added, toast
      ['', [], null],
      ['   \n \n', [], null],
      ['\t\t\n\t', [], null],
      ['\t缩进\n\t\t再缩进', ['缩进'], '已将 2 条待办导入！'],
      [long, [long], '已将 1 条待办导入！'],
      [markup, [markup], '已将 1 条待办导入！'],
      [huge, [], '一次最多导入 10000 条待办，这次有 100000 条'],
    ];
    for (const [clipboard, added, toast] of cases) {
      const what = JSON.stringify(clipboard.slice(0, 20));
      await putClipboard(clipboard);
      const rows = await titles(pell);
      const before = (await toasts(pell)).length;
      await choose(pell, 'import', 'import-clipboard');
      if (toast === null) {
        // Nothing to import: no question, no toast, the list as it was.
        await sleep(800);
        assert.equal(await dialogText(pell), '', `no question for ${what}`);
        assert.deepEqual((await toasts(pell)).slice(before), [], `no toast for ${what}`);
        assert.deepEqual(await titles(pell), rows, `no rows for ${what}`);
        continue;
      }
      await waitFor(async () => (await dialogText(pell)).includes('确定导入以下待办？'), { what: `the question for ${what}` });
      await confirmButton(pell);
      await eventually(() => titles(pell), [...rows, ...added], `the rows of ${what}`);
      await eventually(async () => (await toasts(pell)).slice(before), [toast], `the toast of ${what}`);
    }
    // The markup stays text: shown as typed and run nowhere.
    assert.equal(await pell.script('return window.__injected ?? null'), null);
    const [{ parent }] = await sql(pell, "SELECT p.title AS parent FROM todos t JOIN todos p ON p.id = t.parent_id WHERE t.title = '再缩进'");
    assert.equal(parent, '缩进');
  });

  test('an emptied text area imports nothing and says nothing', async () => {
    await putClipboard('不会导入');
    const rows = await titles(pell);
    const before = (await toasts(pell)).length;
    await choose(pell, 'import', 'import-clipboard');
    const area = await element(pell, '[role="alertdialog"] textarea, [role="dialog"] textarea', 'the text area');
    await area.sendKeys(Key.END, ...Array(4).fill(Key.BACK_SPACE));
    await waitFor(async () => (await area.getAttribute('value')) === '', { what: 'the text area emptied' });
    await confirmButton(pell);
    await sleep(800);
    assert.deepEqual(await titles(pell), rows);
    assert.deepEqual((await toasts(pell)).slice(before), []);
    assert.deepEqual(await sql(pell, "SELECT id FROM todos WHERE title = '不会导入'"), []);
  });

  test('the tray items switch the mini window twice and open the overview and settings windows', async () => {
    const name = await watcher.item(pell.programPid);
    const saved = async () =>
      (await sql(pell, "SELECT value FROM settings WHERE key = 'miniWindow.enable'"))[0]?.value ?? null;
    const visible = (label) => pell.call('plugin:window|is_visible', { label }).catch(() => false);
    await clickItem(name, '开启浮窗');
    await eventually(saved, 'true', 'the mini window switched on');
    await waitFor(() => visible('mini'), { what: 'the mini window shown' });
    // The first item's label follows the mini window (retitled when the menu shows).
    await clickItem(name, (await menuEntries(name))[0].label);
    await eventually(saved, 'false', 'the mini window switched off');
    await waitFor(async () => !(await visible('mini')), { what: 'the mini window hidden' });
    await clickItem(name, '查看总览');
    await waitFor(() => visible('overview'), { what: 'the overview window shown' });
    await clickItem(name, '设置');
    await waitFor(() => visible('setting'), { what: 'the settings window shown' });
  });
});


describe('the tool menu on the listed to-dos', () => {
  let pell;
  const stored = () => sql(pell, 'SELECT id, completed, date FROM todos ORDER BY id');
  before(async () => {
    pell = await openMain();
    const insert = 'INSERT INTO todos (id, title, completed, date, sort_order) VALUES ($1, $1, $2, $3, $4)';
    for (const row of [
      ['a', 0, today.number, 1],
      ['b', 1, today.number, 2],
      ['earlier', 0, day(-3).number, 1],
      ['later', 0, day(9).number, 1],
    ]) await execute(pell, insert, row);
    await pell.call('plugin:event|emit', { event: 'todos-postponed', payload: null });
    await eventually(() => titles(pell), ['a', 'b'], 'the seeded list');
    await recordToasts(pell);
  });
  after(() => pell?.stop());

  test('设为完成 and 设为未完成 change only the listed to-dos that differ', async () => {
    const cases = [
      ['all-completed', '已将 1 条待办设为完成！', { a: 1, b: 1 }],
      ['all-completed', '没有需要处理的待办！', { a: 1, b: 1 }],
      ['all-uncompleted', '已将 2 条待办设为未完成！', { a: 0, b: 0 }],
    ];
    for (const [entry, toast, completed] of cases) {
      const before = (await toasts(pell)).length;
      await choose(pell, 'batch', entry);
      await eventually(async () => (await toasts(pell)).slice(before), [toast], `the toast of ${entry}`);
      await eventually(
        async () => Object.fromEntries((await stored()).filter((r) => r.id in completed).map((r) => [r.id, r.completed])),
        completed,
        `stored after ${entry}`,
      );
    }
  });

  test('设为今日 in the mode 全部未完成 brings earlier and later to-dos to today and shows today', async () => {
    await showDay(pell, day(-3));
    await (await element(pell, '[data-testid="show-mode"]')).click();
    await (await pell.driver.findElement(By.xpath('//*[@role="menuitem"][normalize-space()="全部未完成"]'))).click();
    await eventually(async () => (await titles(pell)).sort(), ['a', 'b', 'earlier', 'later'], 'every uncompleted to-do');
    const before = (await toasts(pell)).length;
    await choose(pell, 'batch', 'move-to-today');
    await eventually(async () => (await toasts(pell)).slice(before), ['已将 2 条待办设为今日！'], 'the toast');
    await eventually(async () => (await stored()).map((r) => r.date), Array(4).fill(today.number), 'all dated today');
    assert.equal(await pell.script('return window.__pellPage.calendarStore().currentDate'), today.value);
  });

  test('删除 asks first and then removes every listed to-do', async () => {
    const before = (await toasts(pell)).length;
    await choose(pell, 'batch', 'all-remove');
    await waitFor(async () => (await dialogText(pell)).includes('确定删除当前 4 条待办？'), { what: 'the question' });
    await (await pell.driver.findElement(By.xpath('//*[@role="alertdialog" or @role="dialog"]//button[normalize-space()="取消"]'))).click();
    await sleep(300);
    assert.equal((await stored()).length, 4, 'cancelling removes nothing');
    await choose(pell, 'batch', 'all-remove');
    await confirmButton(pell);
    await eventually(stored, [], 'nothing stored');
    await eventually(async () => (await toasts(pell)).slice(before), ['已将 4 条待办删除！'], 'the toast');
    await eventually(() => titles(pell), [], 'an empty list');
  });

  test('关于 shows the name and version, nothing without an address, and closes with Escape', async () => {
    const version = await pell.call('plugin:app|version');
    await choose(pell, null, 'about');
    const dialog = await element(pell, '[data-testid="about-dialog"]', 'the About dialog');
    await waitFor(async () => (await dialog.getText()).includes(`版本：${version}`), { what: 'the version line' });
    const text = await dialog.getText();
    for (const part of ['关于', 'Pell 待办', '赞赏', '你的支持是我最大的动力']) {
      assert.ok(text.includes(part), `the dialog shows ${part}`);
    }
    // This build names no maker's address: no website row, link or buttons that would open nothing.
    assert.ok(!text.includes('官网'), `the dialog shows an empty website row: ${text}`);
    assert.deepEqual(
      await pell.script(`const d = document.querySelector('[data-testid="about-dialog"]');
        return { buttons: [...d.querySelectorAll('button')].map((b) => b.textContent.trim()), links: d.querySelectorAll('a').length }`),
      { buttons: [], links: 0 },
    );
    const png = Buffer.from(await pell.driver.takeScreenshot(), 'base64');
    writeFileSync(join(process.env.PELL_E2E_SHOTS ?? tmpdir(), 'about-dialog.png'), png);
    await pell.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => (await pell.driver.findElements(By.css('[data-testid="about-dialog"]'))).length === 0, {
      what: 'the dialog to close',
    });
    assert.equal(await pell.call('plugin:window|is_visible', { label: 'main' }), true, 'Escape closed only the dialog');
  });
});
