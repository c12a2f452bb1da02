// Starts pell_sql_bridge for the run's real-SQL tests: one per worker slot, each
// with its own temporary database and token, stopped when the run ends.
//   PELL_SQL_BRIDGE         unset or "auto": start the bridges here; an address
//                           (http://127.0.0.1:PORT/__ipc__/ or the root above it):
//                           use that one bridge, with PELL_SQL_BRIDGE_TOKEN
//   PELL_SQL_BRIDGE_BINARY  the executable (default: the one of the build these
//                           tests run in, <build>/tests/sql_bridge, beside <build>/ui)
// A missing executable fails no one here: the tests that need a bridge fail
// with the reason (see sqlBridge.ts).
import { spawn, type ChildProcess } from 'node:child_process'
import { randomBytes } from 'node:crypto'
import { existsSync } from 'node:fs'
import { availableParallelism } from 'node:os'
import { resolve } from 'node:path'
import type { TestProject } from 'vitest/node'
import { bridgeRoot, type BridgeAddress, type BridgeSlots } from './bridgeContext'

const START_TIMEOUT_MS = 60_000 // a busy machine starts many bridges at once

interface RunningBridge extends BridgeAddress {
  child: ChildProcess
}

function startBridge(binary: string): Promise<RunningBridge> {
  const token = randomBytes(16).toString('hex')
  const child = spawn(binary, [], {
    env: { ...process.env, PELL_SQL_BRIDGE_TOKEN: token },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  return new Promise((resolveStart, rejectStart) => {
    let stdout = ''
    let stderr = ''
    const fail = (why: string) => {
      clearTimeout(timer)
      child.kill('SIGTERM')
      rejectStart(new Error(`${binary} did not start: ${why}${stderr ? `\n${stderr.trim()}` : ''}`))
    }
    const timer = setTimeout(() => fail(`no "listening" line within ${START_TIMEOUT_MS} ms`), START_TIMEOUT_MS)
    child.stderr!.on('data', (chunk: Buffer) => (stderr += chunk.toString()))
    child.stdout!.on('data', (chunk: Buffer) => {
      stdout += chunk.toString()
      const port = /^listening (\d+)$/m.exec(stdout)?.[1]
      if (!port) return
      clearTimeout(timer)
      child.stdout!.removeAllListeners('data')
      child.stdout!.resume() // later lines are not read, but must not fill the pipe
      resolveStart({ child, root: `http://127.0.0.1:${port}/${token}`, token })
    })
    child.once('error', (error) => fail(error.message))
    child.once('exit', (code, signal) => fail(`it ended with ${signal ?? `code ${code}`}`))
  })
}

function stopBridge({ child }: RunningBridge): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve()
  return new Promise((done) => {
    const force = setTimeout(() => child.kill('SIGKILL'), 5_000)
    child.once('exit', () => {
      clearTimeout(force)
      done()
    })
    child.kill('SIGTERM') // the bridge removes its temporary home on the way out
  })
}

function slotCount(project: TestProject): number {
  const configured = project.config.maxWorkers || project.vitest.config.maxWorkers
  return Math.max(1, typeof configured === 'number' && configured > 0 ? configured : availableParallelism() - 1)
}

export default async function setup(project: TestProject): Promise<() => Promise<void>> {
  const given = process.env.PELL_SQL_BRIDGE
  const provide = (slots: BridgeSlots) => project.provide('sqlBridgeSlots', slots)
  if (given && given !== 'auto') {
    provide({ bridges: [{ root: bridgeRoot(given), token: process.env.PELL_SQL_BRIDGE_TOKEN ?? '' }], error: null })
    return async () => {}
  }
  const binary = resolve(
    process.env.PELL_SQL_BRIDGE_BINARY ?? resolve(project.config.root, '../tests/sql_bridge/pell_sql_bridge'),
  )
  if (!existsSync(binary)) {
    provide({
      bridges: [],
      error:
        `the SQL bridge ${binary} does not exist: build it first (scripts/build.sh, or ` +
        '`cmake --build <build dir> --target pell_sql_bridge` with PELL_SQL_BRIDGE_BINARY naming it)',
    })
    return async () => {}
  }
  const started = await Promise.allSettled(Array.from({ length: slotCount(project) }, () => startBridge(binary)))
  const running = started.flatMap((s) => (s.status === 'fulfilled' ? [s.value] : []))
  const failure = started.find((s): s is PromiseRejectedResult => s.status === 'rejected')
  if (failure) {
    await Promise.all(running.map(stopBridge))
    provide({ bridges: [], error: String(failure.reason instanceof Error ? failure.reason.message : failure.reason) })
    return async () => {}
  }
  provide({ bridges: running.map(({ root, token }) => ({ root, token })), error: null })
  return async () => {
    await Promise.all(running.map(stopBridge))
  }
}
