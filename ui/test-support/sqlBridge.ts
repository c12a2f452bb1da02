// The page's platform module on the real host for tests: every command goes to
// pell_sql_bridge (the real command router, grants, SQL service and store), and
// events the page emits are delivered back to this page as the host would.
//
//   import { useSqlBridge } from '../test-support/sqlBridge'
//   const bridge = useSqlBridge()   // in a describe block or at file level
//
// Works in any test environment (requests go through node:http, not the
// environment's fetch). Fails loudly when the run has no bridge.
import { request } from 'node:http'
import { afterAll, beforeAll, beforeEach } from 'vitest'
import { currentWindowLabel, setTransport, type InvokeArgs, type PellEvent, type Transport } from '@/platform'
import { dispatchEvent } from '@/platform/event'
import { settingsStore } from '@/services/settingsStore'
import { bridgeRoot } from './bridgeContext'

const REQUEST_TIMEOUT_MS = 70_000 // above the bridge's own 60 s wait for an answer
const BRIDGE_RESET_TIMEOUT_MS = 120_000 // a fresh migrated database, on a busy machine

// The signal of the running test (useSqlBridge sets it before each test). A request
// takes the one current when it starts: when that test times out, its requests are
// abandoned, so the test stops at the step it waits on instead of running on into
// the next test and failing that one's assertions.
let testSignal: AbortSignal | undefined

// The root of this worker's bridge: "http://127.0.0.1:PORT/<token>".
export function sqlBridgeUrl(): string {
  const url = process.env.PELL_SQL_BRIDGE
  if (url && url !== 'auto') return bridgeRoot(url)
  throw new Error(
    `no SQL bridge for the real-SQL tests: ${process.env.PELL_SQL_BRIDGE_ERROR ?? 'PELL_SQL_BRIDGE is not set'}`,
  )
}

export interface BridgeAnswer {
  status: number
  value: unknown
}

// One POST to a route of the bridge ("/invoke", "/emitted", "/reset").
export function bridgeRequest(route: string, body: unknown = {}, url = sqlBridgeUrl()): Promise<BridgeAnswer> {
  const data = Buffer.from(JSON.stringify(body))
  return new Promise((resolve, reject) => {
    const req = request(
      `${url}${route}`,
      {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          'Content-Length': data.length,
          'X-Pell-Token': process.env.PELL_SQL_BRIDGE_TOKEN ?? '',
        },
        timeout: REQUEST_TIMEOUT_MS,
        signal: testSignal,
      },
      (res) => {
        const chunks: Buffer[] = []
        res.on('data', (chunk: Buffer) => chunks.push(chunk))
        res.on('error', (error) => reject(`failed to read the SQL bridge's answer: ${error.message}`))
        res.on('end', () => {
          const text = Buffer.concat(chunks).toString('utf8')
          let value: unknown = text
          try {
            value = text === '' ? null : JSON.parse(text)
          } catch {
            // not JSON: keep the text as it came
          }
          resolve({ status: res.statusCode ?? 0, value })
        })
      },
    )
    req.on('timeout', () => req.destroy(new Error(`no answer within ${REQUEST_TIMEOUT_MS} ms`)))
    req.on('error', (error) => reject(`failed to reach the SQL bridge at ${url}: ${error.message}`))
    req.end(data)
  })
}

// A command through the real router: resolves with the value, rejects with the
// host's error text, as invoke() does in the program.
export async function bridgeInvoke(identifier: string, args: InvokeArgs = {}, window = currentWindowLabel()) {
  const { status, value } = await bridgeRequest('/invoke', { cmd: identifier, args, window })
  if (status === 200) return value
  throw typeof value === 'string' ? value : JSON.stringify(value)
}

const EVENT_COMMANDS = new Set(['plugin:event|emit', 'plugin:event|emit_to'])

// Sends every call to the bridge. An emitted event the host accepted is also
// delivered to this page (the bridge has no page to run it in), and recorded.
export function bridgeTransport(pageEvents: PellEvent<unknown>[] = []): Transport {
  return async (identifier, args) => {
    const value = await bridgeInvoke(identifier, args)
    if (EVENT_COMMANDS.has(identifier)) {
      const name = String(args.event)
      const target = args.target as string | { label?: string } | undefined
      const label = typeof target === 'object' ? target?.label : target
      if (identifier === 'plugin:event|emit' || label === currentWindowLabel()) {
        pageEvents.push({ event: name, payload: args.payload ?? null })
        dispatchEvent(name, args.payload ?? null)
      }
    }
    return value
  }
}

export interface HostEvent {
  window: string
  event?: string
  payload?: unknown
  channel?: number
  index?: number
  message?: unknown
}

export interface SqlBridge {
  // Events this page emitted and received, in order; emptied by reset().
  pageEvents: PellEvent<unknown>[]
  // Everything the host sent to pages since the last call (events the page
  // emitted included, and channel messages).
  hostEvents(): Promise<HostEvent[]>
  // A fresh, migrated database and an empty settings.json.
  reset(): Promise<void>
}

async function resetBridge(): Promise<void> {
  const { status, value } = await bridgeRequest('/reset')
  if (status !== 200) throw new Error(`the SQL bridge could not reset its database: ${String(value)}`)
}

// Routes the page's commands to this worker's bridge for the enclosing block and
// starts it on a fresh database; the scheme comes back afterwards.
export function useSqlBridge(): SqlBridge {
  const bridge: SqlBridge = {
    pageEvents: [],
    async hostEvents() {
      const { value } = await bridgeRequest('/emitted')
      return value as HostEvent[]
    },
    async reset() {
      await resetBridge()
      settingsStore.forget() // its store id named a store of the host before
      bridge.pageEvents.length = 0
    },
  }
  beforeAll(async () => {
    sqlBridgeUrl() // throws with the reason when there is no bridge
    await bridge.reset()
    setTransport(bridgeTransport(bridge.pageEvents))
  }, BRIDGE_RESET_TIMEOUT_MS)
  beforeEach(({ signal }) => {
    testSignal = signal
  })
  afterAll(() => {
    setTransport(null)
    testSignal = undefined
  })
  return bridge
}
