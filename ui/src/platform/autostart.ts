// Start with the desktop session: the host keeps an XDG autostart entry whose
// command carries "--autostart".
import { invoke } from './ipc'

export function enableAutostart(): Promise<void> {
  return invoke('plugin:autostart|enable')
}

export function disableAutostart(): Promise<void> {
  return invoke('plugin:autostart|disable')
}

export async function isAutostartEnabled(): Promise<boolean> {
  return (await invoke<boolean>('plugin:autostart|is_enabled')) === true
}
