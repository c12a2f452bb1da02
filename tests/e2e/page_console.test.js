// The pages' console on the program's standard error: errors, warnings, uncaught
// errors and unhandled rejections of each window, one bounded line each with
// the window's label; other console output stays in the page.
import assert from 'node:assert/strict';
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { pellBinary, waitFor } from './harness.js';
import { openMain } from './todo_helpers.js';

describe("the pages' console", () => {
  const dir = mkdtempSync(join(tmpdir(), 'pell-console-'));
  const stderr = join(dir, 'stderr.txt');
  const binary = join(dir, 'pell');
  let pell;
  before(async () => {
    writeFileSync(stderr, '');
    writeFileSync(binary, `#!/bin/sh\nexec '${pellBinary().replaceAll("'", "'\\''")}' "$@" 2>>'${stderr}'\n`);
    chmodSync(binary, 0o755);
    pell = await openMain({ binary });
  });
  after(async () => {
    await pell?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  const lines = () => readFileSync(stderr, 'utf8').split('\n');
  const lineWith = (text) =>
    waitFor(() => lines().find((line) => line.includes(text)), { what: `"${text}" on standard error` });

  test('errors, warnings, uncaught errors and rejections of each window reach standard error with its label', async () => {
    await pell.script(`console.error('控制台探针甲', new Error('磁盘已满'));
      console.warn('控制台探针乙');
      console.log('控制台探针丙');
      setTimeout(() => { throw new Error('控制台探针丁'); });
      Promise.reject(new Error('控制台探针戊'));`);
    assert.match(await lineWith('控制台探针甲'), /^\[Page main\] error: 控制台探针甲 Error: 磁盘已满\\n/);
    assert.equal(await lineWith('控制台探针乙'), '[Page main] warn: 控制台探针乙');
    assert.match(await lineWith('控制台探针丁'), /^\[Page main\] error: uncaught Error: 控制台探针丁/);
    assert.match(await lineWith('控制台探针戊'), /^\[Page main\] error: unhandled rejection Error: 控制台探针戊/);
    assert.ok(!lines().some((line) => line.includes('控制台探针丙')), 'console.log stays in the page');

    await pell.driver.findElement(By.css('button[title="总览"]')).click();
    await pell.switchTo('overview');
    await pell.script(`console.error('总览探针')`);
    assert.equal(await lineWith('总览探针'), '[Page overview] error: 总览探针');
    await pell.switchTo('main');
  });

  test('a huge message gives one bounded line', async () => {
    await pell.script(`console.error('巨大探针' + 'x'.repeat(200000) + '\\n' + 'y'.repeat(1000))`);
    const line = await lineWith('巨大探针');
    assert.ok(Buffer.byteLength(line) < 4200, `${Buffer.byteLength(line)} bytes`);
    assert.ok(line.endsWith('…'));
    assert.ok(!lines().some((other) => /^y{10}/.test(other)), 'the message broke the line');
  });
});
