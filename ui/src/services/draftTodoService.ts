// Reads and writes of `draft_todos`: the undated items of the inbox.
import { dbService, type Row } from './dbService'
import { batchFieldUpdate, bindValue, draftTodosRemoval, type TodoTable } from './todoStatements'
import type { DraftTodo } from '@/types/draftTodo'


export type DraftTodoField = 'title' | 'completed' | 'sort_order' | 'content' | 'color' | 'parent_id'

export function toDraftTodo(row: Row): DraftTodo {
  return { ...row, completed: row.completed === 1 } as DraftTodo
}

const db = () => dbService.db

export class DraftTodoService {
  async addTodo(item: DraftTodo): Promise<void> {
    await db().execute(
      'INSERT INTO draft_todos (id, title, completed, sort_order, content, parent_id, color) VALUES ($1, $2, $3, $4, $5, $6, $7)',
      [item.id, item.title, item.completed, item.sort_order, item.content, item.parent_id, item.color].map(bindValue),
    )
  }

  async removeTodos(items: DraftTodo[]): Promise<void> {
    if (items.length === 0) return
    const statement = draftTodosRemoval(items.map((i) => i.id))
    await db().execute(statement.query, statement.values)
  }

  async updateTodoField(item: DraftTodo, field: DraftTodoField, value: unknown): Promise<void> {
    await db().execute(`UPDATE draft_todos SET ${field} = $1 WHERE id = $2`, [bindValue(value), item.id])
  }

  async updateTodosField(items: DraftTodo[], field: DraftTodoField): Promise<void> {
    if (items.length === 0) return
    // The batch statement is the same for every table of items keyed by `id`.
    const statement = batchFieldUpdate(
      'draft_todos' as TodoTable,
      items as unknown as Array<{ id: string } & Record<string, unknown>>,
      field,
    )
    await db().execute(statement.query, statement.values)
  }

  async getTodos(): Promise<DraftTodo[]> {
    return (await db().select('SELECT * FROM draft_todos ORDER BY sort_order ASC')).map(toDraftTodo)
  }
}

export const draftTodoService = new DraftTodoService()
