// Desktop notifications from the page's `notify` to a real notification daemon
// (dunst) on a session bus of the test's own, watched with dbus-monitor.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startPell, waitFor } from './harness.js';
import { startBus } from './page_desktop.js';
import { page } from './ui_helpers.js';

describe('notifications', () => {
  let bus;
  let pell;
  let dunst;
  before(async () => {
    bus = await startBus();
    await bus.startMonitor();
    pell = await startPell({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
  });
  after(async () => {
    await pell?.stop();
    await bus?.stop();
  });

  const notifyFromPage = (title, sound) =>
    page(pell, `async (p, title, sound) => p.notify(title, sound)`, title, ...(sound ? [sound] : []));

  test('without a daemon notify fails with a clear text and nothing is lost', async () => {
    await assert.rejects(notifyFromPage('没人接收'), (error) => {
      assert.match(error.message, /failed to show the notification: .*org\.freedesktop\.Notifications/);
      return true;
    });
    assert.equal(await pell.call('plugin:app|version'), '0.2.0');
  });

  test('a notification reaches dunst with its title and the sound-name hint', async () => {
    dunst = await bus.startDunst();
    const seen = bus.notifications.length;
    await notifyFromPage('提醒：写周报', 'Mail');
    const [call] = await waitFor(() => bus.notifications.length > seen && bus.notifications.slice(seen), {
      what: 'the Notify call on the bus',
    });
    assert.equal(call.app, 'Pell 待办');
    assert.equal(call.summary, '提醒：写周报');
    assert.equal(call.body, '');
    assert.equal(call.hints['sound-name'], 'message-new-email');
    assert.equal(Number((await bus.dunstctl('count', 'displayed')).trim()), 1);
    const history = await bus.dunstHistory();
    assert.deepEqual(history.find((n) => n.summary === '提醒：写周报'), { summary: '提醒：写周报', app: 'Pell 待办' });
  });

  test('every sound name travels as a sound of the theme', async () => {
    const cases = [
      [undefined, 'message'],
      ['Default', 'message'],
      ['IM', 'message-new-instant'],
      ['SMS', 'message-new-instant'],
      ['Reminder', 'alarm-clock-elapsed'],
      ['Alarm7', 'alarm-clock-elapsed'],
      ['Call10', 'phone-incoming-call'],
      ['NoSuchSound', 'message'],
    ];
    const seen = bus.notifications.length;
    for (const [sound] of cases) await notifyFromPage(`当前声音是：${sound ?? '默认'}`, sound);
    const calls = await waitFor(
      () => bus.notifications.length >= seen + cases.length && bus.notifications.slice(seen),
      { what: 'one Notify call per sound' },
    );
    assert.deepEqual(
      calls.map((c) => [c.summary, c.hints['sound-name']]),
      cases.map(([sound, theme]) => [`当前声音是：${sound ?? '默认'}`, theme]),
    );
  });

  test('malformed options are refused with the argument named, and notify still works', async () => {
    const seen = bus.notifications.length;
    for (const [what, args, expected] of [
      ['no options', {}, /options/],
      ['options not an object', { options: 'title' }, /options.*title/],
      ['no title', { options: { sound: 'Mail' } }, /options.*title/],
      ['title not text', { options: { title: 42 } }, /options.*title/],
    ]) {
      const answer = await pell.invoke('plugin:notification|notify', args);
      assert.equal(answer.status, 400, what);
      assert.match(answer.value, expected, what);
    }
    const unknown = await pell.invoke('plugin:notification|remove_active', {});
    assert.equal(unknown.status, 400);
    assert.match(unknown.value, /remove_active/);
    assert.equal(bus.notifications.length, seen, 'a refused call reached the bus');
    await notifyFromPage('仍然可用');
    await waitFor(() => bus.notifications.slice(seen).some((c) => c.summary === '仍然可用'), {
      what: 'the later notification',
    });
  });

  test('a daemon that goes away gives an error; one that comes back is used again', async () => {
    await dunst.stop();
    await assert.rejects(notifyFromPage('守护进程已退出'), /failed to show the notification: /);
    dunst = await bus.startDunst();
    const seen = bus.notifications.length;
    await notifyFromPage('守护进程回来了');
    await waitFor(() => bus.notifications.slice(seen).some((c) => c.summary === '守护进程回来了'), {
      what: 'the notification after the restart',
    });
  });

  test('a daemon that never answers times out while the page goes on working', async () => {
    await dunst.stop();
    const hung = await bus.startHungDaemon();
    try {
      await pell.script(`window.__hung = null;
        window.__pellPage.notify('无人应答').then(() => { window.__hung = 'answered'; },
          (e) => { window.__hung = String(e && e.message || e); });`);
      const started = Date.now();
      assert.equal(await pell.call('plugin:app|version'), '0.2.0');
      await pell.call('plugin:window|set_position', { label: 'main', value: { x: 40, y: 40 } });
      assert.ok(Date.now() - started < 2000, 'the pending notification held other commands');
      const outcome = await waitFor(() => pell.script('return window.__hung'), { timeout: 15000, what: 'the time-out' });
      assert.match(outcome, /^failed to show the notification: .*Timeout/);
      assert.ok(Date.now() - started < 10000, 'the time-out took too long');
    } finally {
      await hung.stop();
    }
  });
});
