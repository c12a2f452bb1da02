// The host's standard error, where a page's errors and warnings are kept.
import { invoke } from './ipc'

export type ConsoleLevel = 'error' | 'warn'

// One line on the host's standard error with this window's label.
export function writeHostConsole(level: ConsoleLevel, message: string): Promise<void> {
  return invoke<void>('plugin:console|write', { level, message })
}
