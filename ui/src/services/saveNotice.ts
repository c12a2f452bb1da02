// The one message of a page about saves that fail for a reason of the user's
// machine (storageFailure.ts). It is shown once per failure and stays until a
// later save succeeds or the user dismisses it; saves failing for the same
// reason meanwhile add no message. Stores that keep unsaved changes register
// how to save them again, which the message's retry button runs.
import { reactive } from 'vue'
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

export function noteSaved(): void {
  dismissed = null
  saveNotice.kind = null
  saveNotice.message = ''
}

export function dismissSaveNotice(): void {
  dismissed = saveNotice.kind
  saveNotice.kind = null
  saveNotice.message = ''
}

const retries = new Set<() => Promise<void>>()

// `retry` saves what its store holds unsaved; answers the unregistering.
export function onSaveRetry(retry: () => Promise<void>): () => void {
  retries.add(retry)
  return () => retries.delete(retry)
}

export async function retrySaves(): Promise<void> {
  for (const retry of retries) {
    try {
      await retry()
    } catch (error) {
      if (!reportStorageFailure(error)) console.error('saving again failed', error)
    }
  }
}
