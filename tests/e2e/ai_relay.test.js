// The AI chat relay in the real program: a page calls chat_stream with a
// channel and receives started, the deltas and end in order, against our local
// OpenAI-compatible server; a refused key ends with one error event.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startPell, waitFor } from './harness.js';
import { chunk, startOpenAiServer } from './openai_server.js';

describe('AI chat relay', () => {
  let pell;
  let server;
  before(async () => {
    server = await startOpenAiServer();
    pell = await startPell();
    await pell.recordIpc();
  });
  after(async () => {
    await pell?.stop();
    server?.stop();
  });

  const script = (key, responses) => server.script(key, responses);

  // Calls chat_stream from the page with channel `id`; returns the answer and
  // the channel's messages in index order.
  async function chatStream(key, id) {
    const answer = await pell.invoke('plugin:openai-proxy|chat_stream', {
      options: {
        openAiBaseUrl: `${server.url}/${key}`,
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
});
