// The program's own facts.
import { invoke } from './ipc'

// The program version the build was made with.
export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version')
}
