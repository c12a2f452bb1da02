import { reportStorageFailure } from '@/services/saveNotice'
import { showToast } from '@/services/toast'
import type { RemoveChoice } from '@/stores/todo'
import type { Todo } from '@/types/todo'

// What the editing components need of an item: a to-do or an inbox item.
export interface EditableItem {
  id: string
  title: string
  completed: boolean
  parent_id?: string | null
  children?: EditableItem[]
  editing?: boolean
  fold?: boolean
  // Set on a repeating to-do; an inbox item never repeats.
  repeat?: Todo['repeat']
}

// The fields the row components write.
export type EditableField = 'title' | 'completed'

// What the editing components need of a store: the to-do store or the inbox store.
export interface EditableStore<T extends EditableItem = EditableItem> {
  updateTodoField(item: T, field: EditableField, value: string | boolean): Promise<void>
  // `choice` says what goes of a repeating to-do (see removeItem.ts).
  removeTodo(item: T, choice?: RemoveChoice): Promise<void>
  // True for an item whose last save failed: it is listed but not (all) stored.
  isUnsaved?(item: T): boolean
}

// The edit dialog of a list, as its rows open it.
export interface ItemEditor<T extends EditableItem = EditableItem> {
  edit(item: T, focus?: boolean): void
}

// A failed save is shown, never lost silently; the list stays as it is. A
// failure for a reason of the machine (a full disk, another program's lock)
// has its standing message instead (saveNotice.ts), told once.
export function reportFailure(action: string) {
  return (error: unknown) => {
    console.error(`${action} failed`, error)
    if (reportStorageFailure(error)) return
    showToast({ message: `${action}失败：${String(error)}`, type: 'error' })
  }
}
