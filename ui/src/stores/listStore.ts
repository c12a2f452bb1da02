// What the to-do store and the inbox store share: the listed items, their ids,
// the changes a failed save left unstored, and the steps that end each change
// (listing and storing a new item, writing many items' field together, letting go
// of removed entries, telling the other windows). Each store passes in its tables
// and its events.
import { ref, toRaw, type Ref } from 'vue'
import type { UnlistenFn } from '@/platform'
import { createIdGenerator } from '@/utils/todoId'
import { familyIds, withoutFamily, type FamilyMember } from '@/utils/family'
import { useUnsavedChanges } from './unsavedChanges'

export interface ListStoreTables<T, F extends string> {
  // Stores a new item with every field as the list shows it.
  insert(item: T): Promise<void>
  write(item: T, field: F, value: unknown): Promise<void>
  // Tells the other windows the list changed.
  announce(list: T[]): Promise<void>
  // Calls `forget` with each item another page moved to the other list.
  onMovedAway(forget: (item: T) => void): Promise<UnlistenFn>
  // The console line of a failed letting go of the item with this id.
  movedAwayFailure(id: string | undefined): string
}

export const bySortOrder = (a: { sort_order: number }, b: { sort_order: number }) => a.sort_order - b.sort_order

export function useListStore<T extends FamilyMember & { sort_order: number }, F extends string & keyof T>(
  tables: ListStoreTables<T, F>,
) {
  const todos = ref([]) as Ref<T[]>
  const generateId = createIdGenerator()

  // The plain array: serialising a long list through its reactive wrapper costs
  // the list's first drawing several milliseconds.
  const announce = (): Promise<void> => tables.announce(toRaw(todos.value))

  // What a failed save left unstored, marked in the list (unsavedChanges.ts).
  const unsaved = useUnsavedChanges<T, F>({ insert: tables.insert, write: tables.write, saved: announce })

  async function addTodo(item: T): Promise<void> {
    todos.value.push(item)
    const listed = todos.value.at(-1) ?? item
    try {
      await unsaved.saveFirst()
      await tables.insert(listed)
    } catch (error) {
      unsaved.insertFailed(listed)
      throw error
    }
    await announce()
  }

  // Runs `write`, which stores `field` of every item together, after what waits
  // unstored; on a failure each item's value waits in turn.
  async function writeMany(items: T[], field: F, write: () => Promise<void>): Promise<void> {
    try {
      await unsaved.saveFirst()
      await write()
    } catch (error) {
      for (const item of items) unsaved.writeFailed(item, field)
      throw error
    }
    await announce()
  }

  // The removed items leave the list and what waited unstored of them.
  async function dropEntries(ids: Set<string>): Promise<void> {
    unsaved.forget(ids)
    todos.value = todos.value.filter((entry) => !ids.has(entry.id))
    await announce()
  }

  // An item moved to the other list: the page that moved it deleted its rows, so
  // every page that holds this store (the sender's too) only lets go of the
  // entries. A second deletion could hit the rows of the same ids moved back.
  async function forgetMoved(item: T): Promise<void> {
    unsaved.forget(familyIds(item, todos.value))
    todos.value = withoutFamily(item, todos.value)
    await announce()
  }

  void tables.onMovedAway((item) => {
    forgetMoved(item).catch((error) => console.error(tables.movedAwayFailure(item?.id), error))
  })

  // What both stores offer their lists as it is.
  const shared = { todos, generateId, isUnsaved: unsaved.isUnsaved, addTodo }
  return { todos, unsaved, announce, writeMany, dropEntries, shared }
}
