// The one message of a page about saves that fail for a reason of the user's
// machine (storageFailure.ts). It is shown once per failure and stays until
// everything is stored again (or the user dismisses it); saves failing for the
// same reason meanwhile add no message. Stores that keep unsaved changes
// register how to save them again: that runs once another write succeeds, by
// itself a few seconds apart (further apart each time) while anything waits,
// and from the message's retry button.
import { reactive } from 'vue'
import { SAVE_BEFORE_QUIT, UNSAVED_COUNT } from '@/events'
import { currentWindowLabel, emit, listen } from '@/platform'
import { storageFailureMessage, storageFailureOf, type StorageFailureKind } from './storageFailure'

export const saveNotice = reactive<{ kind: StorageFailureKind | null; message: string }>({ kind: null, message: '' })

// Kinds the user dismissed: a later failure of that kind is not shown again
// until a save has succeeded.
let dismissed: StorageFailureKind | null = null

// True when the failure was a storage failure, now told (or told already).
export function reportStorageFailure(error: unknown): boolean {
  const failure = storageFailureOf(error)
  if (!failure) return false
  if (saveNotice.kind === failure.kind || dismissed === failure.kind) return true
  saveNotice.kind = failure.kind
  saveNotice.message = storageFailureMessage(failure)
  console.error(saveNotice.message, String(error))
  return true
}

function clearNotice(): void {
  dismissed = null
  saveNotice.kind = null
  saveNotice.message = ''
}

// A write succeeded: the database takes writes again, so what waits is written
// now, and the message goes once nothing waits any longer.
export function noteSaved(): void {
  if (unsavedCount() === 0) {
    clearNotice()
    return
  }
  if (!retrying) void retrySaves()
}

export function dismissSaveNotice(): void {
  dismissed = saveNotice.kind
  saveNotice.kind = null
  saveNotice.message = ''
}

export interface UnsavedTracker {
  // Saves what the store holds unsaved.
  retry(): Promise<void>
  // How many changes it holds unsaved.
  count(): number
}

const trackers = new Set<UnsavedTracker>()

// Answers the unregistering.
export function trackUnsaved(tracker: UnsavedTracker): () => void {
  if (trackers.size === 0) answerQuits()
  trackers.add(tracker)
  return () => trackers.delete(tracker)
}

// The main page asks every page to save once more before a quit; each answers
// with what is still not stored.
let answering = false
function answerQuits(): void {
  if (answering) return
  answering = true
  void listen(SAVE_BEFORE_QUIT, async () => {
    await retrySaves()
    tellCount(true)
  }).catch((error) => console.error('listening for a quit failed', error))
}

// The other pages hear how many changes of this page are not stored, whenever
// that changes (and when asked).
let toldCount = 0
function tellCount(always = false): void {
  const count = unsavedCount()
  if (!always && count === toldCount) return
  toldCount = count
  emit(UNSAVED_COUNT, { label: currentWindowLabel(), count }).catch((error) =>
    console.error('telling the unsaved changes failed', error),
  )
}

export const unsavedCount = (): number => [...trackers].reduce((sum, tracker) => sum + tracker.count(), 0)

// The paced retry: the first a little after a failure, each next one twice as
// far, never further than the longest; none while nothing waits.
export const FIRST_RETRY_MS = 2000
export const LONGEST_RETRY_MS = 30000
let retryDelay = FIRST_RETRY_MS
let retryTimer: ReturnType<typeof setTimeout> | null = null

function scheduleRetry(): void {
  if (retryTimer !== null || unsavedCount() === 0) return
  retryTimer = setTimeout(() => {
    retryTimer = null
    retryDelay = Math.min(retryDelay * 2, LONGEST_RETRY_MS)
    void retrySaves()
  }, retryDelay)
}

// A store's unsaved changes changed: marked, stored or forgotten.
export function noteUnsavedChange(): void {
  scheduleRetry()
  tellCount()
}

let retrying: Promise<void> | null = null

export function retrySaves(): Promise<void> {
  retrying ??= (async () => {
    const waited = unsavedCount()
    try {
      for (const tracker of trackers) {
        try {
          await tracker.retry()
        } catch (error) {
          if (!reportStorageFailure(error)) console.error('saving again failed', error)
        }
      }
    } finally {
      retrying = null
    }
    if (unsavedCount() === 0) {
      retryDelay = FIRST_RETRY_MS
      if (retryTimer !== null) clearTimeout(retryTimer)
      retryTimer = null
      // A message about a write that nothing keeps (a setting) stays.
      if (waited > 0) clearNotice()
    } else {
      scheduleRetry()
    }
    tellCount()
  })()
  return retrying
}
