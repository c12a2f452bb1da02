// Addresses opened outside the program.
import { invoke } from './ipc'

// In the default browser (the host accepts http and https only).
export function openInBrowser(path: string): Promise<void> {
  return invoke('plugin:shell|open', { path })
}
