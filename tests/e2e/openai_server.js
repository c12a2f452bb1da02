// ai/openai_test_server.py for end-to-end tests: start it, script its answers,
// read what it received, and make the chunks of a streamed answer.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const serverScript = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'ai', 'openai_test_server.py');

// Starts the server on 127.0.0.1: {child, port, url, script(key, responses), requests(key), stop()}.
export function startOpenAiServer() {
  const child = spawn('/usr/bin/python3', [serverScript], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    child.stdout.once('data', (data) => {
      const port = String(data).trim();
      const url = `http://127.0.0.1:${port}`;
      resolve({
        child,
        port,
        url,
        async script(key, responses) {
          const r = await fetch(`${url}/__script`, { method: 'POST', body: JSON.stringify({ key, responses }) });
          assert.equal(r.status, 200);
        },
        requests: async (key) => (await fetch(`${url}/__requests?key=${key}`)).json(),
        stop: () => child.kill('SIGTERM'),
      });
    });
  });
}

export function chunk(content, model = 'e2e-model') {
  return JSON.stringify({
    id: 'chatcmpl-e2e',
    object: 'chat.completion.chunk',
    created: 1700000000,
    model,
    choices: [{ index: 0, delta: { content }, finish_reason: null }],
  });
}
