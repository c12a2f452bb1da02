// What the automatic postponing says: the store moves the overdue to-dos and
// answers how many; the callers show it.
import { serialQueue } from '@/lib/serialQueue'
import { showToast } from '@/services/toast'
import { useTodoStore } from '@/stores/todo'

export function sayPostponed(count: number): void {
  if (count > 0) showToast({ message: `已将 ${count} 条待办自动延期！`, type: 'info' })
}

// One run at a time in a page: a run asked for while one is under way (the day
// turning during the start-up's run) reads the overdue to-dos after the first
// has moved them, so each to-do moves, and is reported, once.
const postponing = serialQueue()

export function postponeOverdue(store = useTodoStore()): Promise<void> {
  return postponing(async () => sayPostponed(await store.autoPostponeTodos()))
}
