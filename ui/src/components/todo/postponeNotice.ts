// What the automatic postponing says: the store moves the overdue to-dos and
// answers how many; the callers show it.
import { showToast } from '@/services/toast'
import { useTodoStore } from '@/stores/todo'

export function sayPostponed(count: number): void {
  if (count > 0) showToast({ message: `已将 ${count} 条待办自动延期！`, type: 'info' })
}

export async function postponeOverdue(store = useTodoStore()): Promise<void> {
  sayPostponed(await store.autoPostponeTodos())
}
