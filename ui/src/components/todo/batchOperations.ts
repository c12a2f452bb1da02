// The batch operations of the 批量处理 menus (main window and overview): they
// change the store's to-dos and say what they did; the store itself asks and
// shows nothing.
import { todayNumber } from '@/lib/date'
import { showConfirm } from '@/services/confirm'
import { showToast } from '@/services/toast'
import type { Todo } from '@/types/todo'
import { isOccurrence } from '@/utils/repeatRule'
import { useTodoStore } from '@/stores/todo'
import { reportFailure } from './editableStore'

const NOTHING_TO_DO = '没有需要处理的待办！'

function nothingToDo(): number {
  showToast({ message: NOTHING_TO_DO, type: 'info' })
  return 0
}

export async function batchSetCompleted(list: Todo[], completed: boolean): Promise<number> {
  const changing = list.filter((todo) => todo.completed !== completed)
  if (changing.length === 0) return nothingToDo()
  for (const todo of changing) todo.completed = completed
  await useTodoStore().updateTodosField(changing, 'completed')
  showToast({ message: `已将 ${changing.length} 条待办设为${completed ? '' : '未'}完成！`, type: 'success' })
  return changing.length
}

// Each to-do is judged by itself; occurrences never move.
export async function batchMoveToToday(list: Todo[]): Promise<number> {
  const today = todayNumber()
  const moving = list.filter((todo) => !todo.completed && todo.date !== today && !isOccurrence(todo))
  if (moving.length === 0) return nothingToDo()
  for (const todo of moving) todo.date = today
  await useTodoStore().updateTodosField(moving, 'date')
  showToast({ message: `已将 ${moving.length} 条待办设为今日！`, type: 'success' })
  return moving.length
}

// Asks first; resolves once the confirmed removal has ended, with the number of
// to-dos removed (0 when the question was cancelled, nothing was there or the
// removal failed: it is one transaction, whole or not at all).
export function batchRemove(list: Todo[]): Promise<number> {
  if (list.length === 0) return Promise.resolve(nothingToDo())
  const store = useTodoStore()
  return new Promise((resolve) => {
    showConfirm({
      title: '批量删除',
      message: `确定删除当前 ${list.length} 条待办？`,
      type: 'destructive',
      onConfirm: async () => {
        try {
          await store.removeEach(list)
          showToast({ message: `已将 ${list.length} 条待办删除！`, type: 'success' })
          resolve(list.length)
        } catch (error) {
          reportFailure('删除')(error)
          resolve(0)
        }
      },
      onCancel: () => resolve(0),
    })
  })
}
