// The to-dos of a date range as the exports and the AI window take them.
import { todoService } from '@/services/todoService'
import { todoRepeatItemService } from '@/services/todoRepeatItemService'
import type { Todo, TodoRepeatItem } from '@/types/todo'

// Plain to-dos of the range, then the completed occurrences stored for it; unsorted.
export async function getTodosForExport(start?: number | null, end?: number | null): Promise<Array<Todo | TodoRepeatItem>> {
  // The two reads are independent: side by side, not one after the other.
  const [plain, stored] = await Promise.all([
    todoService.getTodosByDateRange(start, end),
    todoRepeatItemService.getTodoRepeatItemByDateRange(start, end),
  ])
  return [...plain, ...stored.filter((item) => !item.deleted && item.completed)]
}
