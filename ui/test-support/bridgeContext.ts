// What the global set-up hands the test workers: one bridge per worker slot
// (files of one slot run one after another, so they never share a database
// with a file running at the same time), or the reason there is none.
export interface BridgeAddress {
  root: string // "http://127.0.0.1:PORT/<token>": the routes /invoke, /reset, /__ipc__/... lie below
  token: string // also accepted as the header X-Pell-Token
}

export interface BridgeSlots {
  bridges: BridgeAddress[]
  error: string | null
}

export const IPC_ROUTE = '/__ipc__/'

// A bridge address as given in PELL_SQL_BRIDGE: its command route (the form the
// platform module's setIpcBase takes) or its root.
export function bridgeRoot(given: string): string {
  const trimmed = given.endsWith(IPC_ROUTE) ? given.slice(0, -IPC_ROUTE.length) : given
  return trimmed.replace(/\/+$/, '')
}

declare module 'vitest' {
  export interface ProvidedContext {
    sqlBridgeSlots: BridgeSlots
  }
}
