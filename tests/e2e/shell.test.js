// The desktop shell end to end: the page in the main window, the command
// transport, channels, events across windows, and refused or malformed calls.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { sleep, startPell, waitFor } from './harness.js';
import { passTour } from './todo_helpers.js';

async function withPell(body, options) {
  const pell = await startPell(options);
  try {
    await body(pell);
  } finally {
    await pell.stop();
  }
}

// Pages of another origin. "/" tries to emit an event through our transport
// and tells its parent frame how that went; "/hook" listens where our pages
// receive events and channel messages and reports each one back as a request
// for "/seen"; "/redirect" leads to "/hook". Every request path is recorded.
async function foreignServer() {
  const pages = {
    '/': `<!doctype html><title>foreign</title><script>
      fetch('pell://localhost/__ipc__/' + encodeURIComponent('plugin:event|emit'),
            { method: 'POST', body: JSON.stringify({ event: 'foreign-ping' }) })
        .then((r) => 'answered ' + r.status, () => 'refused')
        .then((said) => { document.title = said; if (parent !== window) parent.postMessage(said, '*'); });
    </script>`,
    '/hook': `<!doctype html><title>hook</title><script>
      const report = (what) => fetch('/seen?' + encodeURIComponent(JSON.stringify(what)));
      window.__pellIpc = { event: (name, payload) => report([name, payload]), channel: (id, i, m) => report([id, m]) };
    </script>`,
  };
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    if (req.url === '/redirect') {
      res.writeHead(302, { location: '/hook' });
      return res.end();
    }
    res.setHeader('content-type', 'text/html');
    res.end(pages[req.url] ?? '<!doctype html><title>elsewhere</title>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, requests, url: `http://127.0.0.1:${server.address().port}/` };
}

test('the main window shows the page', () =>
  withPell(async (pell) => {
    assert.equal(await pell.label(), 'main');
    assert.equal(await pell.script('return location.href'), 'pell://localhost/index.html');
    assert.equal(await pell.script('return document.title'), 'Pell 待办');
    assert.equal(await pell.script('return !!document.getElementById("app")'), true);
    assert.equal(await pell.script('return window.__PELL_AUTOMATION__'), true);
    await waitFor(() => pell.call('plugin:window|is_visible', { label: 'main' }), { what: 'main to be shown' });
    const png = Buffer.from(await pell.driver.takeScreenshot(), 'base64');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
  }));

test('every answer of our scheme reaches fetch with its content type', () =>
  withPell(async (pell) => {
    const script = await pell.script('return document.querySelector("script[type=module]").src');
    const style = await pell.script('return document.querySelector("link[rel=stylesheet]").href');
    const cases = [
      ['pell://localhost/index.html', 'GET', 'text/html'],
      ['pell://localhost/overview', 'GET', 'text/html'],
      [script, 'GET', 'text/javascript'],
      [style, 'GET', 'text/css'],
      ['pell://localhost/__ipc__/' + encodeURIComponent('plugin:app|version'), 'POST', 'application/json'],
      ['pell://localhost/__ipc__/' + encodeURIComponent('plugin:nothing|here'), 'POST', 'application/json'],
    ];
    for (const [url, method, type] of cases) {
      const seen = await pell.driver.executeAsyncScript(
        `const [url, method, done] = arguments;
         fetch(url, { method, body: method === 'POST' ? '{}' : undefined })
           .then(async (r) => done([r.headers.get('content-type'), (await r.blob()).type]))
           .catch((e) => done(String(e)));`,
        url,
        method,
      );
      assert.deepEqual(seen, [type, type], url);
    }
  }));

test('a command makes the round trip', () =>
  withPell(async (pell) => {
    assert.deepEqual(await pell.invoke('plugin:app|version'), { ok: true, status: 200, value: '0.2.0' });
    assert.equal(await pell.call('plugin:app|identifier'), 'com.norvak.pell');
    assert.deepEqual(await pell.call('plugin:window|get_all_windows'), ['main']);
    assert.deepEqual(await pell.call('plugin:window|inner_size', { label: 'main' }), { width: 448, height: 600 });
    await pell.call('plugin:window|set_position', { label: 'main', value: { x: 120, y: 80 } });
    await waitFor(async () => {
      const p = await pell.call('plugin:window|outer_position', { label: 'main' });
      return p.x === 120 && p.y === 80;
    }, { what: 'the window to move' });
    const monitor = await pell.call('plugin:window|primary_monitor');
    assert.deepEqual(monitor.size, { width: 1920, height: 1080 });
    const missing = await pell.invoke('plugin:window|show', { label: 'overview' });
    assert.deepEqual(missing, { ok: false, status: 400, value: 'window not found: overview' });
  }));

test('a channel delivers its messages in order', () =>
  withPell(async (pell) => {
    await pell.recordIpc();
    const id = await pell.call('plugin:event|listen', { event: 'e2e-tick', handler: '__CHANNEL__:42' });
    for (let i = 0; i < 20; i++) await pell.call('plugin:event|emit', { event: 'e2e-tick', payload: i });
    const messages = await waitFor(async () => {
      const log = (await pell.ipcLog()).filter((e) => e.kind === 'channel' && e.id === 42);
      return log.length === 20 && log;
    }, { what: 'twenty channel messages' });
    assert.deepEqual(messages.map((m) => m.index), [...Array(20).keys()]);
    assert.deepEqual(messages.map((m) => m.message.payload), [...Array(20).keys()]);
    assert.ok(messages.every((m) => m.message.event === 'e2e-tick' && m.message.id === id));

    await pell.call('plugin:event|unlisten', { event: 'e2e-tick', eventId: id });
    await pell.call('plugin:event|emit', { event: 'e2e-tick', payload: 'after' });
    await sleep(300);
    assert.equal((await pell.ipcLog()).filter((e) => e.kind === 'channel').length, 20);
  }));

test('an event emitted in one window reaches both windows', () =>
  withPell(async (pell) => {
    await pell.recordIpc();
    await pell.createWindow('overview', { url: '/overview', width: 800, height: 600 });
    await pell.switchTo('overview');
    await waitFor(() => pell.script('return document.readyState === "complete"'));
    await pell.recordIpc();
    assert.equal(await pell.script('return location.pathname'), '/overview');
    await pell.call('plugin:event|emit', { event: 'e2e-broadcast', payload: { from: 'overview' } });
    await pell.call('plugin:event|emit_to', { target: 'main', event: 'only-main' });
    const seen = async () => (await pell.ipcLog()).filter((e) => e.kind === 'event').map((e) => e.name);
    await waitFor(async () => (await seen()).includes('e2e-broadcast'), { what: 'the event in overview' });
    assert.ok(!(await seen()).includes('only-main'));
    await pell.switchTo('main');
    await waitFor(async () => {
      const names = await seen();
      return names.includes('e2e-broadcast') && names.includes('only-main');
    }, { what: 'both events in main' });
    const event = (await pell.ipcLog()).find((e) => e.name === 'e2e-broadcast');
    assert.deepEqual(event.payload, { from: 'overview' });
  }));

test('a window with a label outside the seven is refused every command', () =>
  withPell(async (pell) => {
    await pell.createWindow('test');
    await pell.switchTo('test');
    for (const [identifier, args] of [
      ['plugin:sql|select', { db: 'sqlite:pell.db', query: 'SELECT 1', values: [] }],
      ['plugin:sql|load', { db: 'sqlite:pell.db' }],
      ['plugin:app|version', {}],
      ['plugin:window|show', { label: 'main' }],
      ['plugin:event|emit', { event: 'x' }],
      ['plugin:webview|create_webview_window', { options: { label: 'mini' } }],
    ]) {
      assert.deepEqual(await pell.invoke(identifier, args), {
        ok: false,
        status: 400,
        value: `Command ${identifier} not allowed by ACL`,
      });
    }
    await pell.switchTo('main');
    assert.deepEqual(await pell.call('plugin:window|get_all_windows'), ['main', 'test']);
  }));

test('malformed, unknown and foreign calls get an error and the host carries on', async () => {
  const foreign = await foreignServer();
  try {
    await withPell(async (pell) => {
      await pell.recordIpc();
      const cases = [
        ['malformed JSON', 'plugin:app|version', { body: '{"unterminated' }, 'invalid command arguments: the body is not valid JSON'],
        ['deep nesting', 'plugin:app|version', { body: '['.repeat(100000) + ']'.repeat(100000) }, /nested deeper/],
        ['bad identifier', 'version', {}, 'invalid command identifier: version'],
        ['ungranted command', 'plugin:window|explode', {}, 'Command plugin:window|explode not allowed by ACL'],
        ['unknown plugin', 'plugin:nothing|here', {}, 'Command plugin:nothing|here not allowed by ACL'],
        ['missing argument', 'plugin:event|emit', {}, /missing required key event/],
        ['oversized body', 'plugin:app|version', { body: JSON.stringify({ pad: 'x'.repeat(65 << 20) }) }, /larger than 64 MiB/],
      ];
      for (const [what, identifier, options, expected] of cases) {
        const answer = await pell.invoke(identifier, {}, options);
        assert.equal(answer.status, 400, what);
        if (expected instanceof RegExp) assert.match(answer.value, expected, what);
        else assert.equal(answer.value, expected, what);
      }
      const get = await pell.script(
        `return fetch('pell://localhost/__ipc__/' + encodeURIComponent('plugin:app|version')).then((r) => r.status)`,
      );
      assert.equal(get, 400);

      // A remote frame inside our page tries a call and tells us, by a window
      // message, what it got (a window showing a remote page: see below).
      await pell.script(`window.__frameSaid = [];
        window.addEventListener('message', (e) => window.__frameSaid.push(e.data));
        const f = document.createElement('iframe'); f.src = arguments[0]; document.body.appendChild(f);`,
        foreign.url);
      const said = await waitFor(async () => (await pell.script('return window.__frameSaid'))[0],
        { what: 'the remote frame to try its call' });
      assert.match(said, /^(refused|answered 400)$/);
      await sleep(300);
      assert.ok(!(await pell.ipcLog()).some((e) => e.name === 'foreign-ping'), 'a remote page reached the host');
      assert.equal(await pell.call('plugin:app|version'), '0.2.0');
    });
  } finally {
    foreign.server.close();
  }
});

test('windows show only our pages: followed links open in the browser, other navigations are refused', async () => {
  const foreign = await foreignServer();
  // A stand-in for the desktop's opener: records the addresses it was given.
  const bin = mkdtempSync(join(tmpdir(), 'pell-opener-'));
  const opened = join(bin, 'opened.txt');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const openedLinks = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
  const requestedSince = (count, path) => foreign.requests.slice(count).includes(path);
  try {
    await withPell(async (pell) => {
      // The driver clicks only in a mapped window, and the first-run tour's
      // overlay takes every click until it ends.
      await waitFor(() => pell.call('plugin:window|is_visible', { label: 'main' }), { what: 'main to be shown' });
      await passTour(pell);
      await pell.script('window.__stay = "here"');
      const stays = async (what) => {
        assert.equal(await pell.script('return location.href'), 'pell://localhost/index.html', what);
        assert.equal(await pell.script('return window.__stay'), 'here', `${what}: our page was replaced`);
      };

      // The page sends its own window elsewhere, directly or through a redirect.
      for (const path of ['hook', 'redirect']) {
        const count = foreign.requests.length;
        await pell.script('location.href = arguments[0]', foreign.url + path);
        await waitFor(() => requestedSince(count, '/hook'), { what: `the request for /${path}` });
        await sleep(300);
        await stays(`/${path}`);
      }

      // A link the user follows, in the window or for a new one.
      for (const target of ['', '_blank']) {
        const link = `${foreign.url}link?target=${target || 'self'}`;
        await pell.script(`const a = document.createElement('a');
          a.id = 'e2e-link'; a.textContent = 'a link'; a.href = arguments[0];
          if (arguments[1]) a.target = arguments[1];
          a.style = 'position:fixed;left:8px;top:40px;z-index:99999;font-size:24px;background:white';
          document.body.appendChild(a);`, link, target);
        const element = await pell.driver.findElement({ id: 'e2e-link' });
        await waitFor(() => element.isDisplayed(), { what: 'the link drawn' });
        await element.click();
        await waitFor(() => openedLinks().includes(link), { what: `${link} in the browser` });
        await pell.script('document.getElementById("e2e-link").remove()');
        await stays(link);
      }
      assert.deepEqual(foreign.requests.filter((r) => r.startsWith('/link')), [], 'the program loaded a followed link');
      assert.deepEqual(await pell.call('plugin:window|get_all_windows'), ['main']);

      // A window opened on another origin never shows that page.
      const count = foreign.requests.length;
      await pell.call('plugin:webview|create_webview_window', { options: { label: 'setting', url: foreign.url + 'hook' } });
      await waitFor(() => requestedSince(count, '/hook'), { what: 'the request of the new window' });
      await sleep(300);
      const main = await pell.driver.getWindowHandle();
      const other = (await pell.driver.getAllWindowHandles()).find((h) => h !== main);
      await pell.driver.switchTo().window(other);
      assert.notEqual(await pell.driver.getTitle(), 'hook');
      assert.ok(!(await pell.script('return location.href')).startsWith(foreign.url), 'the remote page is shown');
      await pell.driver.switchTo().window(main);

      // Events and channel messages reach no page that is not ours.
      await pell.call('plugin:event|emit', { event: 'todos-updated', payload: { todos: [{ title: 'private' }] } });
      await pell.call('plugin:event|emit_to', { target: 'setting', event: 'add-todo', payload: null });
      await sleep(500);
      assert.deepEqual(foreign.requests.filter((r) => r.startsWith('/seen')), []);

      // A blank page skips the check of answers; the window shows its own page again.
      await pell.script('location.href = "about:blank"');
      await waitFor(async () => (await pell.script('return location.href')) === 'pell://localhost/index.html' &&
        (await pell.script('return !!window.__PELL_WINDOW__ && window.__stay === undefined')),
      { what: 'the main page back after about:blank' });
      assert.equal(await pell.call('plugin:app|version'), '0.2.0');
    }, { env: { PATH: `${bin}:${process.env.PATH}` } });
  } finally {
    foreign.server.close();
    rmSync(bin, { recursive: true, force: true });
  }
});
