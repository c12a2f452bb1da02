// The to-dos of a date range as the exports and the AI window take them.
import { todoService } from '@/services/todoService'
import { todoRepeatItemService } from '@/services/todoRepeatItemService'
import type { Todo, TodoRepeatItem } from '@/types/todo'

// Plain to-dos of the range, then the completed occurrences stored for it; unsorted.
export async function getTodosForExport(start?: number | null, end?: number | null): Promise<Array<Todo | TodoRepeatItem>> {
  const plain = await todoService.getTodosByDateRange(start, end)
  const done = (await todoRepeatItemService.getTodoRepeatItemByDateRange(start, end)).filter(
    (item) => !item.deleted && item.completed,
  )
  return [...plain, ...done]
}
