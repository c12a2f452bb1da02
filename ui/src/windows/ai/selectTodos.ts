// The to-dos the AI page asked for: the user picks a range, and gets the
// range's records ordered by date, then sort order (ties keep their order).
import { showTodoRangePicker } from '@/services/todoRangePicker'
import { getTodosForExport } from '@/stores/todoExport'
import type { Todo, TodoRepeatItem } from '@/types/todo'

type Record = Todo | TodoRepeatItem

export function orderForAi(records: Record[]): Record[] {
  return [...records].sort((a, b) => a.date - b.date || a.sort_order - b.sort_order)
}

export function selectTodosForAi(): Promise<Record[] | null> {
  return new Promise((resolve, reject) => {
    showTodoRangePicker({
      title: '选择待办',
      onConfirm: async (range) => {
        try {
          const records = await getTodosForExport(range.startDate, range.endDate)
          // Plain copies: the records cross to another page as messages.
          resolve(JSON.parse(JSON.stringify(orderForAi(records))))
        } catch (error) {
          reject(error)
        }
      },
      onCancel: () => resolve(null),
    })
  })
}
