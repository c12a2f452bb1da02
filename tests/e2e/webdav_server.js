// WebDAV servers for the sync tests: `rclone serve webdav` on a folder, and a
// server that answers every request with the same garbage.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { createConnection } from 'node:net';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freePort, waitFor } from './harness.js';

export const DAV_USER = 'sync-user';
export const DAV_PASSWORD = 'p@ss wörd';

const accepts = (port) =>
  new Promise((resolve) => {
    const socket = createConnection({ host: '127.0.0.1', port }, () => {
      socket.end();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });

// A port that nothing listens on.
export const closedPort = freePort;

// Serves a fresh folder; `root` is that folder (the server's files are checked there).
export async function startRclone() {
  const root = mkdtempSync(join(tmpdir(), 'pell-dav-'));
  const port = await freePort();
  const child = spawn(
    'rclone',
    ['serve', 'webdav', root, '--addr', `127.0.0.1:${port}`, '--user', DAV_USER, '--pass', DAV_PASSWORD,
     '--dir-cache-time', '0s', '--poll-interval', '0'],
    { stdio: 'ignore' },
  );
  await waitFor(() => accepts(port), { timeout: 15000, what: 'rclone to listen' });
  return {
    root,
    url: `http://127.0.0.1:${port}/`,
    async stop() {
      child.kill('SIGTERM');
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// Answers 200 and a body that is no WebDAV answer to everything.
export async function startGarbageServer() {
  const server = createServer((request, response) => {
    request.resume();
    response.writeHead(200, { 'Content-Type': 'application/xml' });
    response.end('<<<garbage{{{');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}
