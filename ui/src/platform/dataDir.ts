// The host's data-directory commands: the data files (pell.db and
// sync_metadata.json) tested for, copied into and removed from folders.
import { invoke } from './ipc'

export type DataDirCheck = 'existed' | 'ok' | 'forbidden'
// What `changeDataDir` does when the new folder already holds pell.db.
export type DataDirAction = 'skip' | 'replace'

export function checkDataDir(newPath: string): Promise<DataDirCheck> {
  return invoke<DataDirCheck>('plugin:data-dir|check', { newPath })
}

export function changeDataDir(oldPath: string, newPath: string, action?: DataDirAction): Promise<void> {
  return invoke('plugin:data-dir|change', action === undefined ? { oldPath, newPath } : { oldPath, newPath, action })
}

export function cleanDataDir(oldPath: string): Promise<void> {
  return invoke('plugin:data-dir|clean', { oldPath })
}
