// Reads and writes of `todo_repeat_items`: the stored occurrences of repeating to-dos.
import type { TodoRepeatItem } from '@/types/todo'
import { dbService, type Row } from './dbService'
import { batchFieldUpdate, fieldUpdate, repeatItemInsert, repeatItemsByDateRange, repeatItemsRemoval } from './todoStatements'

export type TodoRepeatItemField = keyof TodoRepeatItem

// `deleted` stays the stored 0 or 1.
export function toTodoRepeatItem(row: Row): TodoRepeatItem {
  return { ...row, completed: row.completed === 1 } as TodoRepeatItem
}

const db = () => dbService.db

export class TodoRepeatItemService {
  // Inserts the row unless the template already has one for that date, and
  // answers whether it did. Two windows may store the same occurrence at the same
  // moment; the one that finds a row takes it instead of making a second.
  async addTodoRepeatItem(item: TodoRepeatItem): Promise<boolean> {
    const statement = repeatItemInsert(item as unknown as Record<string, unknown>)
    const result = await db().execute(statement.query, statement.values)
    return result.rowsAffected > 0
  }

  async updateTodoRepeatItemField(item: TodoRepeatItem, field: TodoRepeatItemField, value: unknown): Promise<void> {
    const statement = fieldUpdate('todo_repeat_items', field, value, item.id)
    await db().execute(statement.query, statement.values)
  }

  async updateTodoRepeatItemsField(items: TodoRepeatItem[], field: TodoRepeatItemField): Promise<void> {
    if (items.length === 0) return
    const statement = batchFieldUpdate(
      'todo_repeat_items',
      items as unknown as Array<{ id: string } & Record<string, unknown>>,
      field,
    )
    await db().execute(statement.query, statement.values)
  }

  async getTodoRepeatItemByTodoIdAndDate(todoId: string, date: number): Promise<TodoRepeatItem | undefined> {
    const rows = await db().select('SELECT * FROM todo_repeat_items WHERE todo_id = $1 AND date = $2', [todoId, date])
    return rows.length > 0 ? toTodoRepeatItem(rows[0]) : undefined
  }

  async getTodoRepeatItemByDateRange(start?: number | null, end?: number | null): Promise<TodoRepeatItem[]> {
    const statement = repeatItemsByDateRange(start, end)
    return (await db().select(statement.query, statement.values)).map(toTodoRepeatItem)
  }

  async removeTodoRepeatItemsByTodoId(todoId: string): Promise<void> {
    const statement = repeatItemsRemoval(todoId)
    await db().execute(statement.query, statement.values)
  }
}

export const todoRepeatItemService = new TodoRepeatItemService()
