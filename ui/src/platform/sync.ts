// The host's WebDAV synchronisation: one run, answered "skip", "pull" or "push",
// or rejected with the failure text (a conflict's text is a JSON object).
import { invoke } from './ipc'

export type SyncAnswer = 'skip' | 'pull' | 'push'

export function runHostSync(options: Record<string, string>): Promise<SyncAnswer> {
  return invoke<SyncAnswer>('plugin:sync-data|start_sync', { options })
}
