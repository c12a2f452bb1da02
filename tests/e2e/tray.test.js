// The tray as a StatusNotifier host drives it, through `gdbus call` on the
// session bus: left click, right click, the menu's items and "退出".
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { makeHome, startPell, waitFor } from './harness.js';
import { clickItem, gdbus, launchPell, menuEntries, startWatcher, stopProcess } from './tray_launch.js';

const activate = (name) => gdbus(name, '/StatusNotifierItem', 'org.kde.StatusNotifierItem.Activate', 0, 0);
const aboutToShow = (name) => gdbus(name, '/MenuBar', 'com.canonical.dbusmenu.AboutToShow', 0);

test('the tray item shows itself and its menu as a host reads them', async () => {
  const watcher = await startWatcher();
  const pell = launchPell(makeHome());
  try {
    const name = await watcher.item(pell.child.pid);
    const tooltip = await gdbus(name, '/StatusNotifierItem', 'org.freedesktop.DBus.Properties.Get',
      'org.kde.StatusNotifierItem', 'ToolTip');
    assert.match(tooltip, /'Pell 待办'/);
    const pixmap = await gdbus(name, '/StatusNotifierItem', 'org.freedesktop.DBus.Properties.Get',
      'org.kde.StatusNotifierItem', 'IconPixmap');
    assert.match(pixmap, /^\(<\[\(32, 32, /);
    assert.deepEqual((await menuEntries(name)).map((e) => e.label), ['开启浮窗', '查看总览', '设置', '', '退出']);

    // A right click retitles the first item after the mini window (none yet).
    await aboutToShow(name);
    assert.equal((await menuEntries(name))[0].label, '开启浮窗');
    await gdbus(name, '/StatusNotifierItem', 'org.kde.StatusNotifierItem.ContextMenu', 10, 10);

    await clickItem(name, '退出');
    assert.equal(await pell.exited, 0, pell.stderr.join('\n'));
  } finally {
    await stopProcess(pell);
    await watcher.stop();
  }
});

test('left click brings main back; menu items reach every page as events', async () => {
  const watcher = await startWatcher();
  const pell = await startPell();
  try {
    const name = await watcher.item(pell.programPid);
    await pell.call('plugin:window|hide', { label: 'main' });
    await waitFor(async () => !(await pell.call('plugin:window|is_visible', { label: 'main' })), { what: 'hidden' });
    await activate(name);
    await waitFor(() => pell.call('plugin:window|is_visible', { label: 'main' }), { what: 'main shown by a click' });

    await pell.createWindow('setting', { visible: false });
    for (const label of ['main', 'setting']) {
      await pell.switchTo(label);
      await pell.recordIpc();
    }
    await clickItem(name, '查看总览');
    await clickItem(name, '设置');
    for (const label of ['setting', 'main']) {
      await pell.switchTo(label);
      const events = await waitFor(async () => {
        const log = (await pell.ipcLog()).filter((e) => e.kind === 'event' && e.payload === '');
        return log.length >= 2 && log;
      }, { what: `tray events in ${label}` });
      assert.deepEqual(events.map((e) => e.name).filter((n) => n !== 'toggle-mini-window'),
        ['show-overview-window', 'setting']);
    }
  } finally {
    await pell.stop();
    await watcher.stop();
  }
});
