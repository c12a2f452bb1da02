// Process-wide keyboard shortcuts; presses and releases arrive on the handler channel.
import type { Channel } from './channel'
import { invoke } from './ipc'

export interface ShortcutEvent {
  shortcut: string
  id: number
  state: 'Pressed' | 'Released'
}

export function registerGlobalShortcut(accelerator: string, handler: Channel<ShortcutEvent>): Promise<void> {
  return invoke('plugin:global-shortcut|register', { shortcuts: [accelerator], handler })
}

export function unregisterGlobalShortcut(accelerator: string): Promise<void> {
  return invoke('plugin:global-shortcut|unregister', { shortcuts: [accelerator] })
}

export function isGlobalShortcutRegistered(accelerator: string): Promise<boolean> {
  return invoke<boolean>('plugin:global-shortcut|is_registered', { shortcut: accelerator })
}

export function unregisterAllGlobalShortcuts(): Promise<void> {
  return invoke('plugin:global-shortcut|unregister_all')
}
