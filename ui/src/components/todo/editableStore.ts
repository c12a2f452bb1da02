import { showToast } from '@/services/toast'

// What the editing components need of a store: the to-do store or the inbox store.
export interface EditableItem {
  id: string
  title: string
  completed: boolean
  parent_id?: string | null
  children?: EditableItem[]
  editing?: boolean
  fold?: boolean
}

export interface EditableStore {
  updateTodoField(item: any, field: any, value: unknown): Promise<void>
  removeTodo(item: any): Promise<void>
}

// A failed save is shown, never lost silently; the list stays as it is.
export function reportFailure(action: string) {
  return (error: unknown) => {
    showToast({ message: `${action}失败：${String(error)}`, type: 'error' })
  }
}
