// The AI chat relay in the real program: a page calls chat_stream with a
// channel and receives started, the deltas and end in order, against our local
// OpenAI-compatible server; a refused key ends with one error event. Hostile
// answers (huge, or redirecting elsewhere) end in a short error, in bounded
// memory, and send nothing to another origin. The program runs through a
// wrapper that keeps its standard output and error in files, so its console
// lines can be read.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pellBinary, startPell, waitFor } from './harness.js';
import { chunk, startOpenAiServer } from './openai_server.js';
import { peakGrowth } from './process_memory.js';

const MiB = 1024 * 1024;

describe('AI chat relay', () => {
  let pell;
  let server;
  let folder;
  const consoleFiles = () => [join(folder, 'stdout'), join(folder, 'stderr')];
  before(async () => {
    server = await startOpenAiServer();
    folder = mkdtempSync(join(tmpdir(), 'pell-e2e-relay-'));
    const wrapper = join(folder, 'pell');
    const quote = (path) => `'${path.replaceAll("'", "'\\''")}'`;
    writeFileSync(
      wrapper,
      `#!/bin/sh\nexec ${quote(pellBinary())} "$@" >>${quote(consoleFiles()[0])} 2>>${quote(consoleFiles()[1])}\n`,
      { mode: 0o755 },
    );
    pell = await startPell({ binary: wrapper });
    await pell.recordIpc();
  });
  after(async () => {
    await pell?.stop();
    server?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  // The console lines the program writes while `operation` runs.
  async function consoleLinesOf(operation) {
    const sizes = consoleFiles().map((file) => statSync(file).size);
    const result = await operation();
    const lines = consoleFiles().flatMap((file, i) =>
      readFileSync(file).subarray(sizes[i]).toString('utf8').split('\n').filter(Boolean),
    );
    return { result, lines };
  }

  const script = (key, responses) => server.script(key, responses);

  // Calls chat_stream from the page with channel `id`; returns the answer and
  // the channel's messages in index order.
  async function chatStream(key, id, base = server.url) {
    const answer = await pell.invoke('plugin:openai-proxy|chat_stream', {
      options: {
        openAiBaseUrl: `${base}/${key}`,
        openAiApiKey: 'sk-e2e',
        messages: [{ role: 'user', content: '你好' }],
        model: 'e2e-model',
      },
      onEvent: `__CHANNEL__:${id}`,
    });
    const messages = await waitFor(
      async () => {
        const log = (await pell.ipcLog()).filter((entry) => entry.kind === 'channel' && entry.id === id);
        const last = log[log.length - 1]?.message?.event;
        return last === 'end' || last === 'error' ? log : null;
      },
      { what: `the last message of channel ${id}` },
    );
    assert.deepEqual(
      messages.map((m) => m.index),
      messages.map((_, i) => i),
    );
    return { answer, events: messages.map((m) => m.message) };
  }

  test('chat_stream delivers started, the deltas and end in order', async () => {
    await script('e2e-stream', [
      {
        status: 200,
        headers: { 'Content-Type': 'text/event-stream' },
        events: [chunk('你'), chunk('好'), chunk('！\n'), '[DONE]'],
        interval_ms: 30,
      },
    ]);
    const { answer, events } = await chatStream('e2e-stream', 910001);
    assert.deepEqual(answer, { ok: true, status: 200, value: null });
    assert.deepEqual(events, [
      { event: 'started' },
      { event: 'delta', data: { content: '你' } },
      { event: 'delta', data: { content: '好' } },
      { event: 'delta', data: { content: '！\n' } },
      { event: 'end' },
    ]);
    const received = await server.requests('e2e-stream');
    assert.equal(received.length, 1);
    assert.equal(
      received[0].body,
      '{"messages":[{"role":"user","content":"你好"}],"model":"e2e-model","stream":true}',
    );
  });

  test('a refused key gives started, one error and the same rejection', async () => {
    await script('e2e-refused', [
      { status: 401, headers: { 'Content-Type': 'application/json' }, body: '{"error":{"message":"bad key"}}' },
    ]);
    const { answer, events } = await chatStream('e2e-refused', 910002);
    const text = 'stream failed: Invalid status code: 401 Unauthorized';
    assert.deepEqual(answer, { ok: false, status: 400, value: text });
    assert.deepEqual(events, [{ event: 'started' }, { event: 'error', data: { message: text } }]);
  });

  test('list_models answers the ids in order', async () => {
    const model = (id) => ({ id, object: 'model', created: 1, owned_by: 'e2e' });
    await script('e2e-models', [
      {
        status: 200,
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ object: 'list', data: [model('b'), model('a')] }),
      },
    ]);
    const ids = await pell.call('plugin:openai-proxy|list_models', {
      options: { openAiBaseUrl: `${server.url}/e2e-models`, openAiApiKey: 'sk-e2e' },
    });
    assert.deepEqual(ids, ['b', 'a']);
  });

  const listModels = (key) =>
    pell.invoke('plugin:openai-proxy|list_models', {
      options: { openAiBaseUrl: `${server.url}/${key}`, openAiApiKey: 'sk-e2e' },
    });

  // Every text of a failure and every console line repeats at most a few
  // hundred characters of what the server sent.
  const SHORT = 600;
  function assertShort(text, lines, what) {
    assert.ok(text.length <= SHORT, `${what}: a failure text of ${text.length} characters`);
    for (const line of lines) assert.ok(line.length <= SHORT, `${what}: a console line of ${line.length} characters`);
  }

  test('huge or wordy model-list answers fail at once with a short text, in bounded memory', async () => {
    const cases = [
      {
        what: 'a 64 MiB model list',
        response: {
          status: 200,
          headers: { 'Content-Type': 'application/json' },
          fill: { head: '{"object":"list","data":[{"id":"', unit: 'm', bytes: 64 * MiB, tail: '"}]}' },
        },
        text: /^http error: the model list answer is larger than 8 MiB$/,
      },
      {
        what: 'a service error whose message is 4 MiB',
        response: {
          status: 400,
          headers: { 'Content-Type': 'application/json' },
          fill: { head: '{"error":{"message":"', unit: 'e', bytes: 4 * MiB, tail: '","type":"invalid"}}' },
        },
        text: /^invalid: e{200,}… \(\d+ more characters\)$/,
      },
      {
        what: 'a model list that breaks off inside a 4 MiB text',
        response: {
          status: 200,
          headers: { 'Content-Type': 'application/json' },
          fill: { head: '{"object":"list","data":[{"id":"', unit: 'y', bytes: 4 * MiB },
        },
        text: /^failed to deserialize api response: /,
      },
    ];
    for (const [i, c] of cases.entries()) {
      const key = `e2e-wordy-models-${i}`;
      await script(key, [c.response]);
      const began = Date.now();
      const { result, growthMb } = await peakGrowth(pell.programPid, () => consoleLinesOf(() => listModels(key)));
      const { result: answer, lines } = result;
      assert.equal(answer.ok, false, c.what);
      assert.match(answer.value, c.text, c.what);
      assertShort(answer.value, lines, c.what);
      assert.ok(lines.some((line) => line === `[OpenAI] list_models error: ${answer.value}`), c.what);
      assert.ok(growthMb < 64, `${c.what}: the program grew by ${growthMb.toFixed(1)} MB`);
      assert.ok(Date.now() - began < 60000, `${c.what}: refused after ${Date.now() - began} ms`);
    }
  });

  test('a 64 MiB stream line fails the stream at once with a short text, in bounded memory', async () => {
    await script('e2e-huge-line', [
      {
        status: 200,
        headers: { 'Content-Type': 'text/event-stream' },
        fill: { head: 'data: {"choices":[{"index":0,"delta":{"content":"', unit: 'z', bytes: 64 * MiB },
      },
    ]);
    const began = Date.now();
    const { result, growthMb } = await peakGrowth(pell.programPid, () =>
      consoleLinesOf(() => chatStream('e2e-huge-line', 910003)),
    );
    const { result: stream, lines } = result;
    const text = 'stream failed: an event-stream line is longer than 1 MiB';
    assert.deepEqual(stream.answer, { ok: false, status: 400, value: text });
    assert.deepEqual(stream.events, [{ event: 'started' }, { event: 'error', data: { message: text } }]);
    assertShort(text, lines, 'the stream');
    assert.ok(lines.includes(`[OpenAI] stream error: ${text}`));
    assert.ok(growthMb < 64, `the program grew by ${growthMb.toFixed(1)} MB`);
    assert.ok(Date.now() - began < 60000, `refused after ${Date.now() - began} ms`);
  });

  test('a redirect to another port is refused and nothing reaches it; one within the origin is followed', async () => {
    const elsewhere = await startOpenAiServer();
    try {
      const model = { id: 'm', object: 'model', created: 1, owned_by: 'e2e' };
      const models = { status: 200, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ object: 'list', data: [model] }) };
      const redirect = (to) => ({ status: 307, headers: { Location: to }, body: '' });
      await elsewhere.script('e2e-elsewhere', [models]);
      const refused = `redirect to another origin refused (http://127.0.0.1:${elsewhere.port})`;

      await script('e2e-away', [redirect(`${elsewhere.url}/e2e-elsewhere/models`)]);
      const listed = await listModels('e2e-away');
      assert.deepEqual(listed, { ok: false, status: 400, value: `http error: ${refused}` });

      await script('e2e-away-stream', [redirect(`${elsewhere.url}/e2e-elsewhere/chat/completions`)]);
      const { answer, events } = await chatStream('e2e-away-stream', 910004);
      assert.deepEqual(answer, { ok: false, status: 400, value: `stream failed: ${refused}` });
      assert.deepEqual(events, [{ event: 'started' }, { event: 'error', data: { message: `stream failed: ${refused}` } }]);
      assert.deepEqual(await elsewhere.requests('e2e-elsewhere'), [], 'nothing reached the other port');

      // The same scheme, host and port: followed with the key.
      await script('e2e-here', [redirect(`/e2e-here-2/models`)]);
      await script('e2e-here-2', [models]);
      assert.deepEqual(await listModels('e2e-here'), { ok: true, status: 200, value: ['m'] });
      const [followed] = await server.requests('e2e-here-2');
      assert.ok(followed.headers.some(([name, value]) => name === 'Authorization' && value === 'Bearer sk-e2e'));
    } finally {
      elsewhere.stop();
    }
  });
});
