// A second launch hands over to the running instance and ends with code 0; the
// running instance brings its hidden main window back.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { startPell, waitFor } from './harness.js';
import { launchPell } from './tray_launch.js';

test('a second launch exits 0 and shows the hidden main window', async () => {
  const pell = await startPell();
  try {
    await pell.call('plugin:window|hide', { label: 'main' });
    await waitFor(async () => !(await pell.call('plugin:window|is_visible', { label: 'main' })), { what: 'hidden' });

    const second = launchPell(pell.home, ['--from-second']);
    assert.equal(await second.exited, 0, second.stderr.join('\n'));
    await waitFor(() => pell.call('plugin:window|is_visible', { label: 'main' }), { what: 'main shown again' });
    // It ended before the data directory was resolved and the database opened.
    assert.ok(!second.stdout.some((line) => line.startsWith('[Init] data dir')), second.stdout.join('\n'));
  } finally {
    await pell.stop();
  }
});

test('after the first instance ends, the next launch starts fully', async () => {
  const first = await startPell();
  const home = first.home;
  const socket = join(home.XDG_RUNTIME_DIR, 'com.norvak.pell-sic.com.norvak.pell-siw');
  assert.ok(existsSync(socket));
  first.ownsHome = false;
  await first.stop();
  const again = await startPell({ home });
  try {
    assert.equal(await again.label(), 'main');
    assert.ok(existsSync(socket));
  } finally {
    again.ownsHome = true;
    await again.stop();
  }
});
