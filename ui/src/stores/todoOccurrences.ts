// The occurrences of repeating to-dos that the lists show, read from the two tables.
import { todoService } from '@/services/todoService'
import { todoRepeatItemService } from '@/services/todoRepeatItemService'
import type { Todo } from '@/types/todo'
import { occurrencesBetween, occurrencesOn, type RowLookup } from '@/utils/repeatRule'

const storedRow: RowLookup = (templateId, date) =>
  todoRepeatItemService.getTodoRepeatItemByTodoIdAndDate(templateId, date)

// One date's occurrences that are not deleted, in template order.
export async function getRepeatTodosByDate(date: number): Promise<Todo[]> {
  return occurrencesOn(await todoService.getRepeatedTodosByDate(date), date, storedRow)
}

// Every day of the range, ordered by date, then template order.
export async function getRepeatTodosByDateRange(start: number, end: number): Promise<Todo[]> {
  return occurrencesBetween(await todoService.getRepeatedTodosByDateRange(start, end), start, end, storedRow)
}
