// The start of the real program on the user's own data folder when something
// is wrong with it: a recorded folder that is not there, a damaged
// settings.json, a folder another running copy holds, a damaged pell.db.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { makeHome, waitFor } from './harness.js';
import { xdotool } from './page_desktop.js';
import { day, eventually, execute, openMain, titles } from './todo_helpers.js';
import { launchPell, stopProcess } from './tray_launch.js';

const run = promisify(execFile);
const CAPTION = 'Pell 待办';
const SEEDED = ['交房租', '给妈妈打电话'];

const configDir = (home) => join(home.XDG_CONFIG_HOME, 'com.norvak.pell');
const dataDir = (home) => join(home.HOME, 'data');
const settingsFile = (home) => join(configDir(home), 'settings.json');

// A home whose data folder holds the user's to-dos for today.
async function seededHome() {
  const home = makeHome();
  const pell = await openMain({ home, tour: true });
  try {
    const insert = 'INSERT INTO todos (id, title, completed, date, sort_order) VALUES ($1, $2, 0, $3, $4)';
    for (const [index, title] of SEEDED.entries()) await execute(pell, insert, [`seed${index}`, title, day().number, index]);
  } finally {
    pell.ownsHome = false;
    await pell.stop();
  }
  return home;
}

// A seeded home for the tests of one suite, removed after them.
function suiteHome() {
  const suite = {};
  before(async () => {
    suite.home = await seededHome();
  });
  after(() => rmSync(suite.home.HOME, { recursive: true, force: true }));
  return suite;
}

// The visible dialogs of the process `pid`: [{id, name}].
async function dialogsOf(pid) {
  const ids = await xdotool('search', '--onlyvisible', '--pid', String(pid)).catch(() => '');
  const found = [];
  for (const id of ids.split('\n').filter(Boolean)) {
    const type = (await run('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], { timeout: 5000 })).stdout;
    if (!type.includes('_NET_WM_WINDOW_TYPE_DIALOG')) continue;
    const name = (await run('xprop', ['-id', id, '_NET_WM_NAME'], { timeout: 5000 })).stdout;
    found.push({ id, name });
  }
  return found;
}

async function dialogOf(pid) {
  const [dialog] = await waitFor(async () => {
    const found = await dialogsOf(pid);
    return found.length > 0 && found;
  }, { what: `a dialog of ${pid}`, timeout: 30000 });
  assert.ok(dialog.name.includes(CAPTION), dialog.name);
  return dialog;
}

// Presses `keys` in the dialog, as the user would.
async function press(dialog, keys) {
  await xdotool('windowfocus', '--sync', dialog.id);
  await xdotool('key', '--clearmodifiers', keys);
}

const lineShown = (run, stream, text) =>
  waitFor(() => run[stream].some((line) => line.includes(text)), { what: `"${text}" on ${stream}`, timeout: 30000 });

// Starts the program on `home`: the start stops with `text` in its report and
// in a box, having opened no data folder; the box is dismissed and the
// program ends.
async function startRefused(home, text) {
  const started = launchPell(home);
  try {
    await lineShown(started, 'stderr', `Application error: failed to setup plugin \`sql\`: ${text}`);
    const dialog = await dialogOf(started.child.pid);
    assert.ok(!started.stdout.some((line) => line.startsWith('[Init] data dir:')), started.stdout.join('\n'));
    await press(dialog, 'Escape');
    assert.equal(await started.exited, 0);
  } finally {
    await stopProcess(started);
  }
}

describe('a recorded data folder that is not there', () => {
  const suite = suiteHome();

  test('is asked about with its path, and a retry goes on once it is back', async () => {
    const { home } = suite;
    renameSync(dataDir(home), `${dataDir(home)}-unplugged`);
    const pell = launchPell(home);
    try {
      await lineShown(pell, 'stdout', `[Init] data dir not found: "${dataDir(home)}"`);
      const dialog = await dialogOf(pell.child.pid);
      assert.ok(!existsSync(dataDir(home)), 'nothing made in its place');
      renameSync(`${dataDir(home)}-unplugged`, dataDir(home));
      await press(dialog, 'alt+r');
      await lineShown(pell, 'stdout', `[Init] data dir: "${dataDir(home)}"`);
    } finally {
      await stopProcess(pell);
    }
    const again = await openMain({ home });
    try {
      await eventually(() => titles(again), SEEDED, "the user's to-dos");
    } finally {
      again.ownsHome = false;
      await again.stop();
    }
  });

  test('quitting at the box makes nothing; choosing an empty database makes it there', async () => {
    const { home } = suite;
    renameSync(dataDir(home), `${dataDir(home)}-unplugged`);
    try {
      const quitting = launchPell(home);
      await press(await dialogOf(quitting.child.pid), 'Escape');
      assert.equal(await quitting.exited, 0);
      assert.ok(!existsSync(dataDir(home)), 'no folder made');
      assert.ok(JSON.parse(readFileSync(settingsFile(home), 'utf8')).dataDir === dataDir(home), 'the record kept');

      const creating = launchPell(home);
      try {
        await press(await dialogOf(creating.child.pid), 'alt+n');
        await lineShown(creating, 'stdout', `[Init] data dir: "${dataDir(home)}"`);
        await waitFor(() => existsSync(join(dataDir(home), 'pell.db')), { what: 'the new pell.db' });
        assert.equal(statSync(dataDir(home)).mode & 0o777, 0o700);
      } finally {
        await stopProcess(creating);
      }
    } finally {
      rmSync(dataDir(home), { recursive: true, force: true });
      renameSync(`${dataDir(home)}-unplugged`, dataDir(home));
    }
  });
});

describe('a damaged settings.json', () => {
  const suite = suiteHome();

  const damages = [
    ['empty', Buffer.alloc(0)],
    ['cut', Buffer.from('{"dataDir": "/ho')],
    ['NUL bytes', Buffer.alloc(300)],
    ['an array', Buffer.from('["dataDir"]')],
    ['not UTF-8', Buffer.from([0x7b, 0x22, 0xff, 0xfe, 0x22, 0x3a, 0x31, 0x7d])],
    ['mode 000', null],
    ['a dataDir of the wrong type', Buffer.from('{"dataDir": 42}')],
    // Entries planted in its place, set aside themselves, unread: a FIFO once
    // hung the start for ever, a link to /dev/zero filled the memory.
    ['a FIFO', (file) => run('mkfifo', [file])],
    ['a link to /dev/zero', (file) => symlinkSync('/dev/zero', file)],
  ];
  for (const [name, bytes] of damages) {
    const planted = typeof bytes === 'function';
    test(`${name}: the user's to-dos from their own folder, the file kept aside, the user told`, async () => {
      const { home } = suite;
      const file = settingsFile(home);
      const before = new Set(readdirSync(configDir(home)));
      if (planted) {
        rmSync(file);
        await bytes(file);
      } else if (bytes) writeFileSync(file, bytes);
      else chmodSync(file, 0o000);
      const kept = planted ? null : (bytes ?? readFileSync(file));
      const pell = await openMain({ home });
      try {
        await eventually(() => titles(pell), SEEDED, "the user's to-dos");
        if (!bytes && process.getuid() === 0) {
          // Root reads a file of mode 000 as it is: nothing is damaged.
          assert.equal((await dialogsOf(pell.programPid)).length, 0);
          assert.equal(statSync(file).mode & 0o777, 0o600, 'tightened by the save at start');
          return;
        }
        const dialogs = await dialogsOf(pell.programPid);
        assert.equal(dialogs.length, 1, 'one notice');
        assert.ok(dialogs[0].name.includes(CAPTION), dialogs[0].name);
        const aside = readdirSync(configDir(home)).filter((entry) => !before.has(entry));
        assert.equal(aside.length, 1, aside.join(', '));
        assert.match(aside[0], /^settings\.json\.damaged-/);
        const asidePath = join(configDir(home), aside[0]);
        if (planted) {
          const entry = lstatSync(asidePath);
          assert.ok(entry.isFIFO() || entry.isSymbolicLink(), 'the planted entry itself');
          assert.ok(lstatSync(file).isFile(), 'a file of ours in its place');
        } else {
          chmodSync(asidePath, 0o600);
          assert.deepEqual(readFileSync(asidePath), kept);
        }
        rmSync(asidePath);
        assert.equal(JSON.parse(readFileSync(file, 'utf8')).dataDir, dataDir(home));
      } finally {
        pell.ownsHome = false;
        await pell.stop();
      }
    });
  }
});

describe('a data-folder lock that cannot be taken', () => {
  const suite = suiteHome();

  // A link or a folder at .pell.lock once let two copies run on one pell.db.
  const plants = [
    ['a link', (lock) => symlinkSync('/nowhere', lock)],
    ['a folder', (lock) => mkdirSync(lock)],
  ];
  for (const [name, plant] of plants) {
    test(`${name}: the start stops, names the folder and opens nothing there`, async () => {
      const { home } = suite;
      const lock = join(dataDir(home), '.pell.lock');
      rmSync(lock, { recursive: true, force: true });
      plant(lock);
      try {
        await startRefused(home, `数据目录无法使用：${dataDir(home)}`);
      } finally {
        rmSync(lock, { recursive: true, force: true });
      }
      const again = await openMain({ home });
      try {
        await eventually(() => titles(again), SEEDED, "the user's to-dos, once the lock file is gone");
      } finally {
        again.ownsHome = false;
        await again.stop();
      }
    });
  }
});

describe('two homes on one data folder', () => {
  let first;
  let other;
  before(async () => {
    first = await seededHome();
    other = makeHome();
    writeFileSync(settingsFile(other), JSON.stringify({ dataDir: dataDir(first) }));
  });
  after(() => {
    rmSync(first.HOME, { recursive: true, force: true });
    rmSync(other.HOME, { recursive: true, force: true });
  });

  test('the second copy says the folder is in use and opens nothing there', async () => {
    const pell = await openMain({ home: first });
    try {
      await startRefused(other, `数据目录正被另一个运行中的 Pell 待办使用：${dataDir(first)}`);
      await eventually(() => titles(pell), SEEDED, 'the first copy keeps its to-dos');
    } finally {
      pell.ownsHome = false;
      await pell.stop();
    }
  });
});

describe('a damaged pell.db', () => {
  const suite = suiteHome();

  test('a file from a newer version and a file that is no database are named in the report', async () => {
    const { home } = suite;
    const db = join(dataDir(home), 'pell.db');
    const pell = await openMain({ home });
    try {
      await execute(pell, "INSERT INTO _schema_migrations (version, description, success, checksum, execution_time) VALUES (99, 'later', 1, x'00', 1)");
    } finally {
      pell.ownsHome = false;
      await pell.stop();
    }
    const cases = [
      [() => {}, `数据库文件由更新版本的 Pell 待办写入，这个版本无法打开，请安装最新版本：${db}`],
      [() => {
        for (const side of ['-wal', '-shm']) rmSync(db + side, { force: true });
        writeFileSync(db, Buffer.alloc(8192, 0x41));
      }, `这个文件不是 Pell 待办的数据库：${db}`],
    ];
    for (const [damage, text] of cases) {
      damage();
      const started = launchPell(home);
      try {
        await lineShown(started, 'stderr', `Application error: failed to setup plugin \`sql\`: ${text}`);
        await press(await dialogOf(started.child.pid), 'Escape');
        assert.equal(await started.exited, 0);
      } finally {
        await stopProcess(started);
      }
    }
  });
});
