// The page's side of the WebDAV synchronisation: `startSync` runs once with the
// given options, `autoSync` runs silently with the options of the settings.
// Any window imports these; each page keeps its own run state.
import { runHostSync } from '@/platform'
import { clearBackgroundTimeout, setBackgroundTimeout } from '@/lib/timers'
import { useSettingStore } from '@/stores/setting'
import { useStatusStore, type PageStatus } from '@/stores/status'
import { showConfirm } from './confirm'
import { flushDatabase, reloadDatabase } from './dbService'
import { settingDefault, type Setting } from '@/utils/settingKeys'
import { conflictChoices, conflictMessage, parseSyncConflict, type SyncConflict } from './syncConflict'
import { showToast } from './toast'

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

// The four settings as options for a run when a protocol is chosen; an absent
// protocol counts as disabled, here and in the pending run's fresh options alike.
export function enabledSyncOptions(setting: Setting): SyncOptions | undefined {
  const options = syncOptionsFrom(setting, settingDefault('sync.protocol'))
  return isSyncEnabled(options.protocol) ? options : undefined
}

export function isSyncEnabled(protocol: string | undefined): boolean {
  return !!protocol && protocol !== 'disabled'
}

type SyncState = NonNullable<PageStatus['sync']>

// What one run ended with; `reloaded` when it downloaded and reopened the database.
type RunOutcome = { ok: true; reloaded: boolean } | { ok: false }

// The page's one pending (debounced) run.
let pendingRun: number | null = null

function setSyncState(sync: SyncState): void {
  useStatusStore().saveStatus({ sync })
}

function toHostOptions(options: SyncOptions): Record<string, string> {
  return Object.fromEntries(Object.entries(options).filter(([, value]) => value !== undefined))
}

function schedule(options: SyncOptions, flags: SyncFlags): void {
  if (pendingRun !== null) clearBackgroundTimeout(pendingRun)
  pendingRun = setBackgroundTimeout(() => {
    pendingRun = null
    void (async () => {
      const fresh = flags.optionsProvider ? await flags.optionsProvider() : options
      await startSync(fresh, { ...flags, debounce: false })
    })().catch((error) => console.warn('the pending synchronisation failed', error))
  }, flags.debounceDelay ?? 5000)
}

// One run with `options`. It never rejects for a failed synchronisation: the
// outcome goes to the toasts and the page's sync state.
export async function startSync(options: SyncOptions, flags: SyncFlags = {}): Promise<void> {
  await runSync(options, flags)
}

async function runSync(options: SyncOptions, flags: SyncFlags): Promise<RunOutcome> {
  if (!isSyncEnabled(options.protocol)) return { ok: false }
  if (flags.debounce) {
    schedule(options, flags)
    return { ok: false }
  }
  const status = useStatusStore()
  // One run at a time in this page; only the run that settles a conflict passes.
  if (status.status.sync?.loading && !options.force) return { ok: false }
  setSyncState({ loading: true, error: status.status.sync?.error ?? null })
  let reloaded = false
  try {
    await flushDatabase()
    const answer = await runHostSync(toHostOptions(options))
    if (answer === 'pull') {
      await reloadDatabase()
      reloaded = true
    }
  } catch (failure) {
    const conflict = parseSyncConflict(failure)
    if (!conflict) {
      if (!flags.silent) showToast({ message: `同步失败：${failureText(failure)}`, type: 'error' })
      setSyncState({ loading: false, error: failureText(failure) })
      return { ok: false }
    }
    if (flags.silent) {
      setSyncState({ loading: false, error: conflict })
      return { ok: false }
    }
    return settleConflict(options, flags, conflict)
  }
  if (!flags.silent) showToast({ message: '同步成功！', type: 'success' })
  setSyncState({ loading: false, error: null })
  return { ok: true, reloaded }
}

// Asks which version to keep and runs again with that direction forced. The
// error mark is cleared, and the database reopened for "pull", only when the
// forced run succeeded: after a failed one nothing was downloaded.
async function settleConflict(options: SyncOptions, flags: SyncFlags, conflict: SyncConflict): Promise<RunOutcome> {
  const answer = await showConfirm({
    title: '同步冲突',
    type: 'destructive',
    message: conflictMessage(conflict),
    // Either choice overwrites one side's changes: both carry the warning colour.
    confirmButtons: conflictChoices(conflict),
  })
  const force = answer?.key
  if (force !== 'push' && force !== 'pull') {
    setSyncState({ loading: false, error: conflict })
    return { ok: false }
  }
  const forced = await runSync({ ...options, force }, { ...flags, debounce: false })
  if (!forced.ok) return forced
  if (force === 'pull' && !forced.reloaded) {
    try {
      await reloadDatabase()
    } catch (failure) {
      showToast({ message: `同步失败：${failureText(failure)}`, type: 'error' })
      setSyncState({ loading: false, error: failureText(failure) })
      return { ok: false }
    }
  }
  setSyncState({ loading: false, error: null })
  return { ok: true, reloaded: force === 'pull' }
}

function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure
  if (failure instanceof Error) return failure.message
  return String(failure)
}

// A silent run with the options of the page's settings, when a protocol is chosen.
// A change is announced before the pages have re-read the settings it wrote, so
// the pending run decides on the settings it finds when it fires: the save that
// turns synchronisation on is a change that starts a run like any other.
export async function autoSync(debounce = false): Promise<void> {
  const settings = useSettingStore()
  const current = () => enabledSyncOptions(settings.setting) ?? {}
  const flags: SyncFlags = { silent: true, optionsProvider: current }
  if (debounce) {
    schedule({}, flags)
    return
  }
  await startSync(current(), flags)
}
