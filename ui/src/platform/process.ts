// Ending or restarting the program.
import { invoke } from './ipc'

export function exitProgram(code: number): Promise<void> {
  return invoke('plugin:process|exit', { code })
}

// The program starts again from its executable (a newly installed one after an update).
export function restartProgram(): Promise<void> {
  return invoke('plugin:process|restart')
}
