// Start with the desktop session: the host keeps an XDG autostart entry whose
// command carries "--autostart".
import { invoke } from '@/platform'

export function enableAutostart(): Promise<void> {
  return invoke('plugin:autostart|enable')
}

export function disableAutostart(): Promise<void> {
  return invoke('plugin:autostart|disable')
}

// An unanswerable question counts as "not enabled" rather than failing the caller.
export async function isAutostartEnabled(): Promise<boolean> {
  try {
    return (await invoke<boolean>('plugin:autostart|is_enabled')) === true
  } catch (error) {
    console.warn('reading the autostart state failed', error)
    return false
  }
}
