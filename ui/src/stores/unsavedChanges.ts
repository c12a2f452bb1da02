// What a list shows and the database lacks, after a failed save: items whose
// insert failed (kept whole, so that a reload lists them again) and the fields
// of stored items whose write failed. Each is marked in the list; the next save
// of such an item, or the save message's retry, writes what is missing. The
// to-do store and the inbox store keep theirs here.
import { reactive } from 'vue'
import { onSaveRetry } from '@/services/saveNotice'

export interface UnsavedWriters<T, F extends string> {
  // Inserts the item with every field as the list shows it.
  insert(item: T): Promise<void>
  write(item: T, field: F, value: unknown): Promise<void>
  // The listed item of an id, for a retry of its fields.
  find(id: string): T | undefined
  // Runs after a retry stored something (the other windows hear of it).
  saved(): Promise<void>
}

export function useUnsavedChanges<T extends { id: string }, F extends string & keyof T>(writers: UnsavedWriters<T, F>) {
  const rows = reactive(new Map<string, T>()) as Map<string, T>
  const fields = reactive(new Map<string, Set<F>>()) as Map<string, Set<F>>

  const isUnsaved = (item: { id: string }) => rows.has(item.id) || fields.has(item.id)

  // `item` is the listed entry, so that what is typed later goes with the insert.
  function insertFailed(item: T): void {
    rows.set(item.id, item)
  }

  function writeFailed(item: T, field: F): void {
    if (rows.has(item.id)) return // its insert will carry the field
    fields.set(item.id, new Set(fields.get(item.id)).add(field))
  }

  function forget(ids: Iterable<string>): void {
    for (const id of ids) {
      rows.delete(id)
      fields.delete(id)
    }
  }

  async function insert(item: T): Promise<void> {
    await writers.insert(item)
    forget([item.id])
  }

  // A field's save: an item whose insert failed is inserted as it is now; one
  // with unsaved fields has them written with this one. What fails stays marked.
  async function saveField(item: T, field: F, value: unknown): Promise<void> {
    if (rows.has(item.id)) return insert(item)
    const pending = new Set(fields.get(item.id))
    pending.add(field)
    try {
      for (const f of pending) await writers.write(item, f, f === field ? value : item[f])
      fields.delete(item.id)
    } catch (error) {
      fields.set(item.id, pending)
      throw error
    }
  }

  async function saveAll(): Promise<void> {
    if (rows.size === 0 && fields.size === 0) return
    for (const record of [...rows.values()]) await insert(record)
    for (const [id, pending] of [...fields]) {
      const item = writers.find(id)
      if (item) for (const f of pending) await writers.write(item, f, item[f])
      fields.delete(id)
    }
    await writers.saved()
  }
  onSaveRetry(saveAll)

  // `list` without the items of `ids` whose insert failed, forgotten too: a move
  // that failed did not happen, and they stay stored where they came from.
  function withoutFailedInserts(list: T[], ids: Iterable<string>): T[] {
    const failed = new Set([...ids].filter((id) => rows.has(id)))
    if (failed.size === 0) return list
    forget(failed)
    return list.filter((entry) => !failed.has(entry.id))
  }

  // `list` with the unsaved items that `belongs` keeps and the list lacks.
  function listedWith(list: T[], belongs: (record: T) => boolean = () => true): T[] {
    if (rows.size === 0) return list
    const listed = new Set(list.map((entry) => entry.id))
    for (const record of rows.values()) if (belongs(record) && !listed.has(record.id)) list.push(record)
    return list
  }

  return { isUnsaved, insertFailed, writeFailed, forget, saveField, listedWith, withoutFailedInserts }
}
