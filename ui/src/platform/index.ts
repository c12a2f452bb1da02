// The page's one way to the host. Installs the host's entry points on first import.
import { deliverChannelMessage } from './channel'
import { dispatchEvent, emitAny, listenAny } from './event'
import { invoke } from './ipc'

export { invoke, setIpcBase, setTransport, type InvokeArgs, type Transport } from './ipc'
export { Channel } from './channel'
export {
  listen,
  once,
  emit,
  emitTo,
  type ListenOptions,
  type PellEvent,
  type EventCallback,
  type UnlistenFn,
} from './event'
export * from './window'
export { Store, type StoreLoadOptions } from './store'
export * from './app'
export * from './autostart'
export * from './console'
export * from './dataDir'
export * from './dialog'
export * from './globalShortcut'
export * from './notification'
export * from './openaiProxy'
export * from './path'
export * from './process'
export * from './shell'
export * from './sql'
export * from './sync'
export * from './updater'

function installHostEntryPoints(): void {
  if (typeof window === 'undefined') return
  window.__pellIpc = { event: dispatchEvent, channel: deliverChannelMessage }
  if (window.__PELL_AUTOMATION__ === true) {
    window.__pell = { invoke, listen: listenAny, emit: emitAny }
  }
}

installHostEntryPoints()
