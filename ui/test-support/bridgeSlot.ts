// Runs in each test worker before its test file: names this slot's bridge in
// the environment, so that a file reading it at load time finds it.
//   PELL_SQL_BRIDGE, PELL_TEST_IPC_BASE      http://127.0.0.1:PORT/<token>/__ipc__/
//                                            (the form setIpcBase takes)
//   PELL_SQL_BRIDGE_TOKEN, PELL_TEST_IPC_TOKEN  the token, for the header X-Pell-Token
//   PELL_SQL_BRIDGE_ERROR                    why there is no bridge
import { inject } from 'vitest'
import { IPC_ROUTE } from './bridgeContext'

const slots = inject('sqlBridgeSlots')
if (slots?.bridges.length) {
  const slot = Number(process.env.VITEST_POOL_ID ?? '1')
  const { root, token } = slots.bridges[(Math.max(slot, 1) - 1) % slots.bridges.length]
  process.env.PELL_SQL_BRIDGE = process.env.PELL_TEST_IPC_BASE = root + IPC_ROUTE
  process.env.PELL_SQL_BRIDGE_TOKEN = process.env.PELL_TEST_IPC_TOKEN = token
  delete process.env.PELL_SQL_BRIDGE_ERROR
} else {
  delete process.env.PELL_SQL_BRIDGE
  process.env.PELL_SQL_BRIDGE_ERROR = slots?.error ?? 'no SQL bridge was started (see test-support/globalSetup.ts)'
}
