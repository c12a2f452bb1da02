// The host's updater: the feed's newer version, and the download and install of it.
import { Channel } from './channel'
import { invoke } from './ipc'

export interface Update {
  rid: number
  currentVersion: string
  version: string
  date: string | null
  body: string | null
  rawJson: unknown
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }

// The newer version the feed offers, or null.
export function checkForUpdate(): Promise<Update | null> {
  return invoke<Update | null>('plugin:updater|check')
}

// Downloads the update, and installs it once its signature verifies.
export function downloadAndInstall(rid: number, onEvent: Channel<DownloadEvent>): Promise<void> {
  return invoke('plugin:updater|download_and_install', { onEvent, rid })
}
