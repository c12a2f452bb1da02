// Removing a row's item: a repeating to-do first asks whether this occurrence
// goes or the whole repeat, and a cancelled question removes nothing. The stores
// remove what they are told and ask nothing themselves.
import { showConfirm } from '@/services/confirm'
import type { RemoveChoice } from '@/stores/todo'
import { isOccurrence } from '@/utils/repeatRule'
import type { EditableItem, EditableStore } from './editableStore'

async function askRemoveChoice(): Promise<RemoveChoice | null> {
  const answer = await showConfirm({
    title: '删除待办',
    message: '确定删除当前还是所有重复的待办？',
    type: 'destructive',
    confirmButtons: [
      { key: 'all-repeat', text: '删除所有重复' },
      { key: 'current', text: '删除当前 1 条' },
    ],
  })
  return (answer?.key as RemoveChoice | undefined) ?? null
}

export async function removeItem<T extends EditableItem>(store: EditableStore<T>, item: T): Promise<void> {
  const choice = isOccurrence(item) ? await askRemoveChoice() : 'current'
  if (choice) await store.removeTodo(item, choice)
}
