// What a list shows and the database lacks, after a failed save: items whose
// insert failed (kept whole, so that a reload lists them again) and the fields
// of stored items whose write failed, with the values they were to take. Each is
// marked in the list and written by the program itself, in the order the user
// made the changes: before the store's next write, once another write succeeds,
// by the paced retry while anything waits (saveNotice.ts), or by the message's
// 重试. The to-do store and the inbox store keep theirs here.
import { reactive } from 'vue'
import { noteUnsavedChange, trackUnsaved } from '@/services/saveNotice'

export interface UnsavedWriters<T, F extends string> {
  // Inserts the item with every field as the list shows it.
  insert(item: T): Promise<void>
  write(item: T, field: F, value: unknown): Promise<void>
  // Runs after a retry stored something (the other windows hear of it).
  saved(): Promise<void>
}

// One item's changes not stored: the whole item, or values of some of its fields.
interface Pending<T, F> {
  row?: T
  item: T
  values: Map<F, unknown>
}

export function useUnsavedChanges<T extends { id: string }, F extends string & keyof T>(writers: UnsavedWriters<T, F>) {
  // In the order of each item's first unsaved change.
  const pending = reactive(new Map<string, Pending<T, F>>()) as Map<string, Pending<T, F>>

  const isUnsaved = (item: { id: string }) => pending.has(item.id)
  // How many changes would be lost: a new item counts as one, a field as one.
  const count = () => [...pending.values()].reduce((sum, entry) => sum + (entry.row ? 1 : entry.values.size), 0)

  // `item` is the listed entry, so that what is typed later goes with the insert.
  function insertFailed(item: T): void {
    pending.set(item.id, { row: item, item, values: new Map() })
    noteUnsavedChange()
  }

  function writeFailed(item: T, field: F, value: unknown = item[field]): void {
    const entry = pending.get(item.id) ?? { item, values: new Map<F, unknown>() }
    entry.item = item
    entry.values.set(field, value)
    pending.set(item.id, entry)
    noteUnsavedChange()
  }

  function forget(ids: Iterable<string>): void {
    let forgot = false
    for (const id of ids) forgot = pending.delete(id) || forgot
    if (forgot) noteUnsavedChange()
  }

  // A new item is inserted as it is then; a field changed while a write runs
  // waits for the next one, so the last value typed is the one stored.
  async function store(id: string, entry: Pending<T, F>): Promise<void> {
    if (entry.row) {
      entry.values.clear()
      await writers.insert(entry.row)
      entry.row = undefined
    }
    while (entry.values.size > 0) {
      const [field, value] = entry.values.entries().next().value as [F, unknown]
      await writers.write(entry.item, field, value)
      if (entry.values.get(field) === value) entry.values.delete(field)
    }
    if (pending.get(id) === entry) pending.delete(id)
    noteUnsavedChange()
  }

  // Writes what waits, oldest first, until nothing does; what fails stays marked
  // and ends the run (the writes after it would meet the same fault).
  let saving: Promise<void> | null = null
  function saveAll(): Promise<void> {
    saving ??= (async () => {
      let stored = false
      try {
        while (pending.size > 0) {
          const [id, entry] = pending.entries().next().value as [string, Pending<T, F>]
          await store(id, entry)
          stored = true
        }
      } finally {
        saving = null
      }
      if (stored) await writers.saved()
    })()
    return saving
  }

  // Before a write of the store: what waits goes first, so that changes reach the
  // database in the order they were made. Its failure is told by the write itself.
  async function saveFirst(): Promise<void> {
    if (pending.size === 0) return
    await saveAll().catch(() => {})
  }

  // A field's save: an item whose insert failed is inserted as it is now; one
  // with unsaved fields has them written with this one, after what waited
  // before them. What fails stays marked.
  async function saveField(item: T, field: F, value: unknown): Promise<void> {
    const entry = pending.get(item.id)
    if (entry) {
      entry.item = item
      entry.values.set(field, value)
      return saveAll()
    }
    await saveFirst()
    try {
      await writers.write(item, field, value)
    } catch (error) {
      writeFailed(item, field, value)
      throw error
    }
  }

  trackUnsaved({ retry: saveAll, count })

  // `list` with the unsaved items that `belongs` keeps and the list lacks, and the
  // listed ones showing the values not stored yet.
  function listedWith(list: T[], belongs: (record: T) => boolean = () => true): T[] {
    if (pending.size === 0) return list
    const listed = new Map(list.map((entry) => [entry.id, entry]))
    for (const [id, entry] of pending) {
      const record = listed.get(id)
      if (entry.row) {
        if (!record && belongs(entry.row)) list.push(entry.row)
        continue
      }
      if (!record) continue
      for (const [field, value] of entry.values) record[field] = value as T[F]
      entry.item = record
    }
    return list
  }

  return { isUnsaved, insertFailed, writeFailed, forget, saveFirst, saveField, listedWith }
}
