// The web inspector of the calling web view: the command opens it in a window
// of its own and closes it again.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';
import { startPell, waitFor } from './harness.js';

// Windows whose title names WebKit's inspector.
function inspectorWindows() {
  try {
    return execFileSync('xdotool', ['search', '--name', 'Web Inspector'], { encoding: 'utf8' }).trim().split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

test('internal_toggle_devtools opens and closes the inspector of the calling view', async () => {
  const pell = await startPell();
  try {
    assert.deepEqual(inspectorWindows(), []);
    assert.equal(await pell.call('plugin:webview|internal_toggle_devtools'), null);
    await waitFor(() => inspectorWindows().length > 0, { timeout: 20000, what: 'the inspector window' });
    assert.equal(await pell.call('plugin:webview|internal_toggle_devtools'), null);
    await waitFor(() => inspectorWindows().length === 0, { timeout: 20000, what: 'the inspector to close' });
  } finally {
    await pell.stop();
  }
});
