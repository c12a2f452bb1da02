// The AI window in the real program: the chat page the program carries (on
// pell://ai) and a stub page on 127.0.0.1 talk to the window's bridge, which
// relays chats and model lists to our local OpenAI-compatible server.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { By } from 'selenium-webdriver';
import { waitFor } from './harness.js';
import { day, execute, openMain, sql } from './todo_helpers.js';
import { page } from './ui_helpers.js';
import { chunk, startOpenAiServer } from './openai_server.js';

const here = dirname(fileURLToPath(import.meta.url));
const stubPage = readFileSync(join(here, 'ai_stub_page.html'), 'utf8');

const stream = (pieces, extra = {}) => ({
  status: 200,
  headers: { 'Content-Type': 'text/event-stream' },
  events: [...pieces.map((piece) => chunk(piece)), '[DONE]'],
  ...extra,
});
const modelList = (...ids) => ({
  status: 200,
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ object: 'list', data: ids.map((id) => ({ id, object: 'model', created: 1, owned_by: 'e2e' })) }),
});

describe('AI window', () => {
  let pell;
  let server;
  let version;

  before(async () => {
    server = await startOpenAiServer();
    pell = await openMain();
    version = await pell.call('plugin:app|version');
    const today = day(0).number;
    await execute(pell, 'INSERT INTO todos (id, title, completed, date, sort_order) VALUES ($1,$2,0,$3,2), ($4,$5,1,$3,1)', [
      'ai-second',
      '第二件',
      today,
      'ai-first',
      '第一件',
    ]);
    // A daily repeat: the template stays out of the selection, its completed occurrence goes in, a
    // deleted one does not.
    await execute(pell, "INSERT INTO todos (id, title, completed, date, sort_order, repeat) VALUES ('ai-rep', '每天', 0, $1, 9, 'daily')", [today]);
    await execute(
      pell,
      `INSERT INTO todo_repeat_items (id, todo_id, title, completed, date, sort_order, deleted) VALUES
        ('ai-occ', 'ai-rep', '每天', 1, $1, 3, 0), ('ai-gone', 'ai-rep', '删掉的', 1, $1, 4, 1)`,
      [today],
    );
  });
  after(async () => {
    await pell?.stop();
    server?.stop();
  });

  const script = (key, responses) => server.script(key, responses);
  const requests = (key) => server.requests(key);

  async function openAi() {
    await pell.switchTo('main');
    await page(pell, (p) => p.openAiWindow());
    await pell.switchTo('ai');
    return waitFor(() => pell.script('return document.querySelector("[data-testid=ai-frame]")?.getAttribute("src")'), {
      what: 'the AI frame',
    });
  }

  async function closeAi() {
    await pell.switchTo('main');
    if (!(await pell.call('plugin:window|get_all_windows')).includes('ai')) return;
    await page(pell, (p) => p.closeWindow('ai'));
    await waitFor(async () => !(await pell.call('plugin:window|get_all_windows')).includes('ai'), { what: 'ai to go' });
  }

  // Runs `body` with WebDriver inside the AI frame.
  async function inFrame(body) {
    const frame = await pell.driver.findElement(By.css('[data-testid="ai-frame"]'));
    await pell.driver.switchTo().frame(frame);
    try {
      return await body();
    } finally {
      await pell.driver.switchTo().defaultContent();
    }
  }
  const frameScript = (source, ...args) => inFrame(() => pell.script(source, ...args));
  // Types into a field of the current frame the way a user's input reaches Vue.
  const fill = (selector, value) =>
    pell.script(
      `const field = document.querySelector(arguments[0]);
       field.value = arguments[1];
       field.dispatchEvent(new Event('input', { bubbles: true }));`,
      selector,
      value,
    );
  const click = (selector) => pell.script('document.querySelector(arguments[0]).click()', selector);
  const toasts = () => pell.script('return [...document.querySelectorAll("[role=status]")].map((t) => t.textContent.trim())');

  describe('the chat page the program carries', () => {
    test('lists the models, keeps its settings, streams an answer and takes the chosen to-dos', async () => {
      const src = await openAi();
      assert.equal(src, `pell://ai/ai?mode=light&appVersion=${version}`);
      await inFrame(() => waitFor(() => pell.driver.findElements(By.css('[data-testid="base-url"]')).then((e) => e.length > 0), { what: 'the chat page' }));

      // Its origin holds no command grant: a statement sent from it (even one whose answer the page
      // could never read) does not reach the database.
      const refused = await frameScript(`return (async () => {
        const body = JSON.stringify({ db: 'sqlite:pell.db', query: "INSERT INTO todos (id, title, completed, date, sort_order) VALUES ('from-frame', 'x', 0, 20250101, 1)", values: [] });
        const url = 'pell://localhost/__ipc__/' + encodeURIComponent('plugin:sql|execute');
        await fetch(url, { method: 'POST', body, mode: 'no-cors' }).catch(() => {});
        return fetch(url, { method: 'POST', body }).then(async (r) => ({ ok: r.ok, text: await r.text() }), (e) => ({ ok: false, text: String(e) }));
      })()`);
      assert.equal(refused.ok, false, JSON.stringify(refused));
      await pell.switchTo('main');
      assert.deepEqual(await sql(pell, "SELECT id FROM todos WHERE id = 'from-frame'"), []);
      await pell.switchTo('ai');

      await script('own', [
        modelList('e2e-a', 'e2e-b'),
        stream(['你好，', '我是', '助手。'], { interval_ms: 20 }),
        { status: 401, headers: { 'Content-Type': 'application/json' }, body: '{"error":{"message":"bad key"}}' },
      ]);
      await inFrame(async () => {
        await fill('[data-testid="base-url"]', `${server.url}/own`);
        await fill('[data-testid="api-key"]', 'sk-own');
        await click('[data-testid="load-models"]');
        await waitFor(async () => (await pell.script('return [...document.querySelectorAll("#chat-models option")].map((o) => o.value).join()')) === 'e2e-a,e2e-b', {
          what: 'the model list',
        });
        assert.equal(await pell.script('return document.querySelector("[data-testid=model]").value'), 'e2e-a');
        await fill('[data-testid="model"]', 'e2e-b');
        await click('[data-testid="save-settings"]');
      });
      await waitFor(async () => (await toasts()).includes('已保存 AI 设置'), { what: 'the saved toast' });

      await inFrame(async () => {
        await fill('[data-testid="draft"]', '今天做什么？');
        await click('[data-testid="send"]');
        const answer = await waitFor(
          () => pell.script('const a = document.querySelector("[data-role=assistant][data-streaming=false]"); return a && a.textContent.trim()'),
          { what: 'the streamed answer' },
        );
        assert.equal(answer, '你好，我是助手。');

        // The service refuses the key on the next question: the page shows the relay's text.
        await fill('[data-testid="draft"]', '再问一次');
        await click('[data-testid="send"]');
        const refusal = await waitFor(() => pell.script('return document.querySelector("[data-testid=chat-error]")?.textContent'), {
          what: 'the refusal',
        });
        assert.equal(refusal, 'stream failed: Invalid status code: 401 Unauthorized');
      });
      const [models, chat, second] = await requests('own');
      assert.deepEqual(JSON.parse(second.body).messages, [
        { role: 'user', content: '今天做什么？' },
        { role: 'assistant', content: '你好，我是助手。' },
        { role: 'user', content: '再问一次' },
      ]);
      assert.equal(models.path, '/own/models');
      assert.deepEqual(JSON.parse(chat.body), { messages: [{ role: 'user', content: '今天做什么？' }], model: 'e2e-b', stream: true });
      assert.ok(chat.headers.some(([name, value]) => name.toLowerCase() === 'authorization' && value === 'Bearer sk-own'));

      // The to-do selection: the range dialog opens in the AI window, the page gets the records.
      await inFrame(() => click('[data-testid="select-todos"]'));
      await waitFor(() => pell.driver.findElements(By.css('[data-testid="todo-range-picker"]')).then((e) => e.length === 1), { what: 'the range dialog' });
      await click('[data-testid="todo-range-picker"] [data-range="all"]');
      await pell.script('[...document.querySelectorAll("[data-testid=todo-range-picker] button")].find((b) => b.textContent.trim() === "确定").click()');
      const draft = await inFrame(() =>
        waitFor(() => pell.script('const v = document.querySelector("[data-testid=draft]").value; return v.includes("第一件") && v'), { what: 'the to-dos in the draft' }),
      );
      assert.match(draft, new RegExp(`以下是我的待办：\\n\\n## ${day(0).value}\\n\\n- \\[x\\] 第一件\\n- \\[ \\] 第二件\\n- \\[x\\] 每天$`));

      // A new window of the page finds its settings again.
      await closeAi();
      await openAi();
      const kept = await inFrame(() =>
        waitFor(() => pell.script('return document.querySelector("[data-testid=chosen-model]")?.textContent'), { what: 'the kept model' }),
      );
      assert.equal(kept, 'e2e-b');
      await closeAi();
    });
  });

  describe('a page on 127.0.0.1', () => {
    const received = () => frameScript('return window.received.map((r) => ({ ...r.message, fromParent: r.fromParent, origin: r.origin }))');
    const stubSend = (code, data) => frameScript('window.stubSend(arguments[0], arguments[1])', code, data);
    // Waits for the replies of one request up to its last one.
    async function repliesOf(requestId, last) {
      return waitFor(
        async () => {
          const mine = (await received()).filter((m) => m.data && m.data.requestId === requestId);
          return mine.some((m) => m.code === last) && mine;
        },
        { what: `the replies to ${requestId}` },
      );
    }

    before(async () => {
      await closeAi();
      await script('stub', [{ status: 200, headers: { 'Content-Type': 'text/html; charset=utf-8' }, body: stubPage }]);
      await pell.switchTo('main');
      await pell.script('localStorage.setItem("pell-automation-ai-page", arguments[0])', `${server.url}/stub/`);
      const src = await openAi();
      assert.equal(src, `${server.url}/stub/ai?mode=light&appVersion=${version}`);
      await inFrame(() => waitFor(() => pell.script('return Array.isArray(window.received)'), { what: 'the stub page' }));
    });
    after(async () => {
      await pell.switchTo('main');
      await pell.script('localStorage.removeItem("pell-automation-ai-page")');
    });

    test('answers each ready message with the colour mode, only to the frame', async () => {
      await stubSend('frontend-ai-view-ready');
      await stubSend('frontend-ai-view-ready', 'ignored');
      const modes = await waitFor(async () => {
        const list = (await received()).filter((m) => m.code === 'use-mode');
        return list.length === 2 && list;
      }, { what: 'two use-mode replies' });
      assert.deepEqual(modes, [
        { code: 'use-mode', data: 'light', fromParent: true, origin: 'pell://localhost' },
        { code: 'use-mode', data: 'light', fromParent: true, origin: 'pell://localhost' },
      ]);
    });

    test('two chats in flight interleave, each reply with its own request id', async () => {
      await script('slow', [stream(['慢1', '慢2', '慢3', '慢4'], { interval_ms: 300 })]);
      await script('fast', [stream(['快1', '快2'])]);
      const chat = (requestId, key) =>
        stubSend('openai-chat-stream', {
          requestId,
          openAiBaseUrl: `${server.url}/${key}`,
          openAiApiKey: 'sk-stub',
          model: 'e2e',
          messages: [{ role: 'user', content: key }],
        });
      await chat('slow-1', 'slow');
      await waitFor(async () => (await received()).some((m) => m.code === 'openai-chat-delta' && m.data.requestId === 'slow-1'), {
        what: 'the first slow piece',
      });
      await chat({ id: 'fast-2' }, 'fast');
      const slow = await repliesOf('slow-1', 'openai-chat-end');
      const all = await received();
      const fastEnd = all.findIndex((m) => m.code === 'openai-chat-end' && m.data.requestId?.id === 'fast-2');
      const slowEnd = all.findIndex((m) => m.code === 'openai-chat-end' && m.data.requestId === 'slow-1');
      assert.ok(fastEnd !== -1 && fastEnd < slowEnd, 'the fast answer ends while the slow one streams');
      assert.deepEqual(slow.map((m) => [m.code, m.data.content]), [
        ['openai-chat-started', undefined],
        ...['慢1', '慢2', '慢3', '慢4'].map((piece) => ['openai-chat-delta', piece]),
        ['openai-chat-end', undefined],
      ]);
      const fast = all.filter((m) => m.data?.requestId?.id === 'fast-2');
      assert.deepEqual(fast.map((m) => [m.code, m.data.content]), [
        ['openai-chat-started', undefined],
        ['openai-chat-delta', '快1'],
        ['openai-chat-delta', '快2'],
        ['openai-chat-end', undefined],
      ]);
    });

    test('a refused key gives started and one error; a request the relay refuses gets its text', async () => {
      await script('refused', [{ status: 401, headers: { 'Content-Type': 'application/json' }, body: '{"error":{"message":"bad key"}}' }]);
      await stubSend('openai-chat-stream', { requestId: 'r-key', openAiBaseUrl: `${server.url}/refused`, openAiApiKey: 'bad', model: 'e2e', messages: [] });
      const key = await repliesOf('r-key', 'openai-chat-error');
      assert.deepEqual(key.map((m) => [m.code, m.data.message]), [
        ['openai-chat-started', undefined],
        ['openai-chat-error', 'stream failed: Invalid status code: 401 Unauthorized'],
      ]);

      await stubSend('openai-chat-stream', { requestId: 'r-args', openAiApiKey: 'k', model: 'e2e', messages: [] });
      const args = await repliesOf('r-args', 'openai-chat-error');
      assert.equal(args.length, 1);
      assert.match(args[0].data.message, /^invalid args `options` for command `chat_stream`: /);
    });

    test('model lists and their failures come back with the request id', async () => {
      await script('models', [modelList('m2', 'm1')]);
      await stubSend('openai-list-models', { requestId: 'm-ok', openAiBaseUrl: `${server.url}/models`, openAiApiKey: 'k' });
      await stubSend('openai-list-models', { requestId: 'm-bad', openAiBaseUrl: 'not a url', openAiApiKey: 'k' });
      const [ok] = await repliesOf('m-ok', 'openai-list-models-success');
      assert.deepEqual(ok.data, { requestId: 'm-ok', models: ['m2', 'm1'] });
      const [bad] = await repliesOf('m-bad', 'openai-list-models-error');
      assert.match(bad.data.message, /^http error: /);
    });

    test('a toast shows its text as text; foreign, malformed and unknown messages are ignored', async () => {
      const markup = '<img src=x onerror="window.__pwned=1"><b>粗</b>';
      await pell.script('window.postMessage({ code: "show-toast", data: { message: "from the window itself" } }, "*")');
      await frameScript(`
        for (const value of ['show-toast', null, 7, { code: 5 }, { code: 'eval', data: 'alert(1)' }, { code: '__proto__' },
          { code: 'show-toast', data: { message: 'bad type', type: '<b>' } }, { code: 'show-toast', data: 'bare text' }])
          window.stubRaw(value);`);
      await stubSend('show-toast', { message: markup, type: 'success', duration: 4000 });
      await waitFor(async () => (await toasts()).includes(markup), { what: 'the toast' });
      assert.deepEqual(await toasts(), [markup]);
      assert.equal(await pell.script('return document.querySelector("[role=status] img, [role=status] b") === null && window.__pwned === undefined'), true);
    });

    test('a page of another origin in the frame is not answered', async () => {
      const foreign = `http://localhost:${server.port}/stub/ai`;
      await frameScript('location.href = arguments[0]', foreign);
      await waitFor(() => frameScript('return location.href === arguments[0] && Array.isArray(window.received)', foreign), {
        what: 'the foreign page',
      });
      await stubSend('frontend-ai-view-ready');
      await stubSend('show-toast', { message: 'from another origin', duration: 4000 });
      // The window goes offline and back, which loads the stub afresh at its own origin.
      await pell.script('window.dispatchEvent(new Event("offline"))');
      await waitFor(() => pell.script('return document.querySelector("[data-testid=ai-offline]")?.textContent.trim()'), { what: 'the offline text' }).then((text) =>
        assert.equal(text, '没有网络，请联网后重试！'),
      );
      assert.equal(await pell.script('return document.querySelector("[data-testid=ai-frame]")'), null);
      await pell.script('window.dispatchEvent(new Event("online"))');
      await waitFor(() => pell.script('return !!document.querySelector("[data-testid=ai-frame]")'), { what: 'the frame again' });
      await inFrame(() => waitFor(() => pell.script('return Array.isArray(window.received)'), { what: 'the fresh stub' }));
      assert.deepEqual(await received(), []);
      await stubSend('frontend-ai-view-ready');
      await waitFor(async () => (await received()).some((m) => m.code === 'use-mode'), { what: 'use-mode after the spell' });
      assert.equal((await toasts()).includes('from another origin'), false);
    });

    test('a colour mode switched in the main window reaches the page without reloading it', async () => {
      const loadedAt = await frameScript('return window.loadedAt');
      await pell.switchTo('main');
      await page(pell, (p) => p.settingStore().saveSetting({ mode: 'dark' }));
      await pell.switchTo('ai');
      await waitFor(async () => (await received()).some((m) => m.code === 'use-mode' && m.data === 'dark'), { what: 'use-mode dark' });
      assert.equal(await frameScript('return window.loadedAt'), loadedAt);
      await pell.switchTo('main');
      await page(pell, (p) => p.settingStore().saveSetting({ mode: 'light' }));
    });
  });
});
