// The page's side of the WebDAV synchronisation: `startSync` runs once with the
// given options, `autoSync` runs silently with the options of the settings.
// Any window imports these; each page keeps its own run state.
import type { Setting } from './settingKeys'

export type SyncForce = 'push' | 'pull'

// The text-to-text map of `start_sync`; an absent setting is left out.
export interface SyncOptions {
  protocol?: string
  url?: string
  username?: string
  password?: string
  force?: SyncForce
}

export interface SyncFlags {
  // No toast and no conflict dialog: the outcome only changes the sync state.
  silent?: boolean
  // Start (or restart) the page's pending run instead of running now.
  debounce?: boolean
  debounceDelay?: number
  // Fresh options for the pending run when it fires.
  optionsProvider?: () => SyncOptions | Promise<SyncOptions>
}

// The four sync settings as options; an absent protocol gives `protocol`
// (absent too when none is given). `sync.interval` is never sent.
export function syncOptionsFrom(setting: Setting, protocol?: string): SyncOptions {
  const sync = setting.sync ?? {}
  const options: SyncOptions = {}
  const chosen = sync.protocol ?? protocol
  if (chosen !== undefined) options.protocol = chosen
  if (sync.url !== undefined) options.url = sync.url
  if (sync.username !== undefined) options.username = sync.username
  if (sync.password !== undefined) options.password = sync.password
  return options
}

// Does not run yet: the runner with its schedule is still to come.
export async function startSync(options: SyncOptions, flags: SyncFlags = {}): Promise<void> {
  void options
  void flags
}

// A silent run when a protocol is configured; debounced when asked.
export async function autoSync(debounce = false): Promise<void> {
  void debounce
}
