// Starts the real `pell` under WebKitWebDriver and drives its pages.
//
//   const pell = await startPell({ args: ['--autostart'] });
//   await pell.invoke('plugin:app|version');          // raw transport: {ok, status, value}
//   await pell.call('plugin:app|version');             // value, or throws with the error text
//   await pell.switchTo('overview');                   // by window label
//   await pell.stop();
//
// Each start gets a fresh temporary HOME (with XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME and XDG_RUNTIME_DIR inside it), so nothing reaches the user's
// folders. DISPLAY and DBUS_SESSION_BUS_ADDRESS come from the caller; the
// program is PELL_BINARY.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

export const WINDOW_LABELS = ['ai', 'draft', 'main', 'mask', 'mini', 'overview', 'setting'];

const SESSION_TIMEOUT_MS = 60000;

export function pellBinary() {
  const binary = process.env.PELL_BINARY;
  if (!binary) throw new Error('PELL_BINARY must name the built pell executable');
  return binary;
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls `probe` until it returns a truthy value; returns that value. The limit is
// sized for a machine kept busy (two loaded cores): a state that comes, comes late.
export const WAIT_LIMIT_MS = 30000;
export async function waitFor(probe, { timeout = WAIT_LIMIT_MS, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(interval);
  }
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A fresh home for one program run.
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'pell-e2e-'));
  const dirs = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(home, 'run'),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  // The program keeps its database beside the executable when it can write
  // there, which would share one database among all runs: name a data
  // directory of this home instead.
  const config = join(dirs.XDG_CONFIG_HOME, 'com.norvak.pell');
  mkdirSync(join(home, 'data'), { mode: 0o700 });
  mkdirSync(config, { recursive: true, mode: 0o700 });
  writeFileSync(join(config, 'settings.json'), JSON.stringify({ dataDir: join(home, 'data') }));
  return dirs;
}

// The processes below `pid`, at any depth.
export function childPids(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) found.push(Number(entry), ...childPids(Number(entry)));
    } catch {
      // the process ended meanwhile
    }
  }
  return found;
}

export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

export class Pell {
  constructor(driver, driverProcess, home, ownsHome) {
    this.driver = driver;
    this.driverProcess = driverProcess;
    this.home = home;
    this.ownsHome = ownsHome;
    this.programPid = childPids(driverProcess.pid)[0];
  }

  // The raw transport from the current window's page: {ok, status, value}.
  // `body` is sent as is when it is a string (for malformed-input tests). A
  // large array answered in pieces is read whole, piece after piece.
  async invoke(identifier, args = {}, { body } = {}) {
    const text = body !== undefined ? body : JSON.stringify(args);
    return this.driver.executeAsyncScript(
      `const [identifier, text, done] = arguments;
       const post = (path, body) => fetch('pell://localhost/' + path, { method: 'POST', body });
       post('__ipc__/' + encodeURIComponent(identifier), text)
         .then(async (r) => {
           let value = await r.json().catch(() => null);
           const [id, count] = (r.headers.get('Pell-Answer-Pieces') ?? '0 0').split(' ').map(Number);
           for (let k = 1; k < count; k++) {
             value = value.concat(await (await post('__ipc_piece__/' + id + '/' + k, '')).json());
           }
           done({ ok: r.ok, status: r.status, value });
         })
         .catch((e) => done({ ok: false, status: 0, value: String(e) }));`,
      identifier,
      text,
    );
  }

  // The command's value; throws an Error holding the host's error text.
  async call(identifier, args = {}) {
    const answer = await this.invoke(identifier, args);
    if (!answer.ok) throw new Error(typeof answer.value === 'string' ? answer.value : JSON.stringify(answer));
    return answer.value;
  }

  // Runs a script in the current window's page.
  async script(source, ...args) {
    return this.driver.executeScript(source, ...args);
  }

  async label() {
    return this.driver.executeScript('return window.__PELL_WINDOW__ ? window.__PELL_WINDOW__.label : null');
  }

  // Switches WebDriver to the window with `label` (waits for it to appear).
  async switchTo(label, { timeout = WAIT_LIMIT_MS } = {}) {
    return waitFor(
      async () => {
        for (const handle of await this.driver.getAllWindowHandles()) {
          await this.driver.switchTo().window(handle);
          if ((await this.label()) === label) return handle;
        }
        return null;
      },
      { timeout, what: `window ${label}` },
    );
  }

  // Runs an input that closes the current window. The driver may answer the
  // input itself with "no such window" when the window goes before the
  // command's reply: that is the outcome wanted, not a failure.
  async closingInput(input) {
    try {
      await input();
    } catch (error) {
      if (error?.name !== 'NoSuchWindowError') throw error;
    }
  }

  // Creates a window through the page's command and switches to it.
  async createWindow(label, options = {}) {
    const back = await this.label();
    await this.call('plugin:webview|create_webview_window', { options: { label, url: '/', ...options } });
    if (back) await this.switchTo(back);
  }

  // Records what the host delivers to the current page: events and channel
  // messages, in arrival order, in window.__e2eLog. Keeps the page's own
  // handlers working.
  async recordIpc() {
    await this.driver.executeScript(`
      if (window.__e2eLog) return;
      window.__e2eLog = [];
      const ipc = window.__pellIpc || (window.__pellIpc = { event() {}, channel() {} });
      const event = ipc.event.bind(ipc), channel = ipc.channel.bind(ipc);
      ipc.event = (name, payload) => { window.__e2eLog.push({ kind: 'event', name, payload }); return event(name, payload); };
      ipc.channel = (id, index, message) => {
        window.__e2eLog.push({ kind: 'channel', id, index, message });
        return channel(id, index, message);
      };`);
  }

  async ipcLog() {
    return this.driver.executeScript('return window.__e2eLog || []');
  }

  // Ends the session, then the driver; the program goes with the session.
  async stop() {
    const pids = [this.programPid, ...childPids(this.driverProcess.pid)].filter(Boolean);
    try {
      await withTimeout(this.driver.quit(), 10000, 'deleting the session');
    } catch {
      // the program may have ended already (a test that quits it)
    }
    this.driverProcess.kill('SIGTERM');
    await waitFor(() => pids.every((pid) => !alive(pid)), { timeout: 5000, what: 'the program to end' }).catch(
      () => pids.forEach((pid) => alive(pid) && process.kill(pid, 'SIGKILL')),
    );
    if (this.ownsHome) rmSync(this.home.HOME, { recursive: true, force: true });
  }
}

// Starts WebKitWebDriver and a session on a new pell with `--automation` and
// `args`. `home` may be passed to start again on the same data; `binary` starts
// another copy of the program than PELL_BINARY.
export async function startPell({ args = [], home, env = {}, binary = pellBinary() } = {}) {
  const ownsHome = !home;
  home = home || makeHome();
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1', ...home, ...env },
    stdio: ['ignore', 'ignore', process.env.PELL_E2E_VERBOSE ? 'inherit' : 'ignore'],
  });
  try {
    const url = `http://127.0.0.1:${port}`;
    await waitFor(() => fetch(`${url}/status`).then((r) => r.ok), { timeout: WAIT_LIMIT_MS, what: 'WebKitWebDriver' });
    const capabilities = new Capabilities({
      'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
    });
    const driver = WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
    await withTimeout(driver.getSession(), SESSION_TIMEOUT_MS, 'creating the WebDriver session');
    const pell = new Pell(driver, driverProcess, home, ownsHome);
    await waitFor(() => driver.executeScript('return document.readyState === "complete" && !!window.__PELL_WINDOW__'), {
      what: 'the main page',
      timeout: SESSION_TIMEOUT_MS, // a loaded machine starts the web process slowly
    });
    return pell;
  } catch (error) {
    for (const pid of childPids(driverProcess.pid)) process.kill(pid, 'SIGKILL');
    driverProcess.kill('SIGKILL');
    if (ownsHome) rmSync(home.HOME, { recursive: true, force: true });
    throw error;
  }
}
