// window_position.json: written on every move of "main", read back clamped on
// the next start; "--autostart" restores the place but leaves the window hidden.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { makeHome, startPell, waitFor } from './harness.js';

const positionFile = (home) => join(home.XDG_CONFIG_HOME, 'com.norvak.pell', 'window_position.json');

async function outerPosition(pell) {
  return pell.call('plugin:window|outer_position', { label: 'main' });
}

test('a move writes compact JSON; the next start reads it back', async () => {
  const home = makeHome();
  const first = await startPell({ home });
  try {
    await first.call('plugin:window|set_position', { label: 'main', value: { x: 210, y: 130 } });
    const text = await waitFor(() => {
      try {
        const t = readFileSync(positionFile(home), 'utf8');
        return t.startsWith('{"x":210,"y":130,') && t;
      } catch {
        return null;
      }
    }, { what: 'the position file' });
    assert.match(text, /^\{"x":210,"y":130,"width":\d+,"height":\d+\}$/);
  } finally {
    await first.stop();
  }
  const second = await startPell({ home });
  try {
    await waitFor(async () => {
      const p = await outerPosition(second);
      return p.x === 210 && p.y === 130;
    }, { what: 'the restored position' });
  } finally {
    second.ownsHome = true;
    await second.stop();
  }
});

test('a place off the monitor is clamped back onto it', async () => {
  const home = makeHome();
  mkdirSync(join(home.XDG_CONFIG_HOME, 'com.norvak.pell'), { recursive: true });
  writeFileSync(positionFile(home), '{"height":600,"width":448,"y":2000,"x":3000}');
  const pell = await startPell({ home });
  pell.ownsHome = true;
  try {
    await waitFor(async () => {
      const p = await outerPosition(pell);
      return p.x === 1472 && p.y === 480;
    }, { what: 'the clamped position', timeout: 5000 });
    assert.equal(await pell.call('plugin:window|is_visible', { label: 'main' }), true);
  } finally {
    await pell.stop();
  }
});

test('--autostart restores the place and leaves main hidden; other spellings do not', async () => {
  for (const [arg, visible] of [['--autostart', false], ['--Autostart', true]]) {
    const home = makeHome();
    mkdirSync(join(home.XDG_CONFIG_HOME, 'com.norvak.pell'), { recursive: true });
    writeFileSync(positionFile(home), '[40,50,448,600]');
    const pell = await startPell({ home, args: [arg] });
    pell.ownsHome = true;
    try {
      await waitFor(async () => {
        const p = await outerPosition(pell);
        return p.x === 40 && p.y === 50;
      }, { what: `the restored position with ${arg}` });
      assert.equal(await pell.call('plugin:window|is_visible', { label: 'main' }), visible, arg);
    } finally {
      await pell.stop();
    }
  }
});
