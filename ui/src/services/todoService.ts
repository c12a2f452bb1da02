// Reads and writes of the table `todos`. Stateless: rows in, `Todo` records out.
import { monthDayIndex, dateNumbersBetween, todayNumber, weekdayIndex } from '@/lib/date'
import type { Todo, TodoRepeatItem } from '@/types/todo'
import { occursOn } from '@/utils/repeatRule'
import { dbService, type Row } from './dbService'
import {
  batchFieldUpdate,
  bindValue,
  fieldUpdate,
  fieldsUpdate,
  needPostponeTodos,
  repeatedTodosByDateRange,
  repeatedTodosOnDate,
  todoRemoval,
  todosByDateRange,
  todosInsert,
  todosRemoval,
} from './todoStatements'
import { todoRepeatItemService } from './todoRepeatItemService'

export type TodoField = Exclude<keyof Todo, 'todo_id' | 'deleted' | 'repeat_virtual' | 'children' | 'editing' | 'fold'>

export interface DateCount {
  date: number
  count: number
}

export function toTodo(row: Row): Todo {
  const postpone = row.postpone_auto
  const todo = { ...row, completed: row.completed === 1 } as Todo
  if (postpone === 1) todo.postpone_auto = true
  else if (postpone === 0) todo.postpone_auto = false
  else delete todo.postpone_auto
  return todo
}

const db = () => dbService.db

async function selectTodos(query: string, values: Parameters<typeof bindValue>[0][] = []): Promise<Todo[]> {
  const rows = await db().select(query, values.map(bindValue))
  return rows.map(toTodo)
}

// Any number of values, bound as one JSON value; rows in the table's order.
function todosWhereIn(column: 'id' | 'parent_id', values: string[]): Promise<Todo[]> {
  return selectTodos(`SELECT * FROM todos WHERE ${column} IN (SELECT value FROM json_each($1))`, [JSON.stringify(values)])
}

export class TodoService {
  async addTodo(todo: Todo): Promise<void> {
    await db().execute(
      'INSERT INTO todos (id, title, completed, date, sort_order, content, parent_id, color) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)',
      [todo.id, todo.title, todo.completed ? 1 : 0, todo.date, todo.sort_order, todo.content, todo.parent_id, todo.color].map(
        bindValue,
      ),
    )
  }

  async addTodos(todos: readonly Todo[]): Promise<void> {
    if (todos.length === 0) return
    const statement = todosInsert(todos as unknown as ReadonlyArray<Record<string, unknown>>)
    await db().execute(statement.query, statement.values)
  }

  async removeTodoById(id: string): Promise<void> {
    const statement = todoRemoval(id)
    await db().execute(statement.query, statement.values)
  }

  async removeTodos(todos: Todo[]): Promise<void> {
    if (todos.length === 0) return
    const statement = todosRemoval(todos.map((t) => t.id))
    await db().execute(statement.query, statement.values)
  }

  async updateTodoField(todo: Todo, field: TodoField, value: unknown): Promise<void> {
    const statement = fieldUpdate('todos', field, value, todo.id)
    await db().execute(statement.query, statement.values)
  }

  async updateTodoFields(todo: Todo, fields: TodoField[]): Promise<void> {
    const statement = fieldsUpdate(todo as unknown as Record<string, unknown>, fields, todo.id)
    if (statement) await db().execute(statement.query, statement.values)
  }

  async updateTodosField(todos: Todo[], field: TodoField): Promise<void> {
    if (todos.length === 0) return
    const statement = batchFieldUpdate('todos', todos as unknown as Array<{ id: string } & Record<string, unknown>>, field)
    await db().execute(statement.query, statement.values)
  }

  async getTodoById(id: string): Promise<Todo | undefined> {
    return (await selectTodos('SELECT * FROM todos WHERE id=$1', [id]))[0]
  }

  getTodosByParentId(id: string): Promise<Todo[]> {
    return selectTodos('SELECT * FROM todos WHERE parent_id=$1', [id])
  }

  getTodosByIds(ids: string[]): Promise<Todo[]> {
    return todosWhereIn('id', ids)
  }

  getTodosByParentIds(ids: string[]): Promise<Todo[]> {
    return todosWhereIn('parent_id', ids)
  }

  getTodosByDate(date: number): Promise<Todo[]> {
    return selectTodos('SELECT * FROM todos WHERE date = $1 AND repeat IS NULL ORDER BY sort_order ASC', [date])
  }

  getTodosByCompleted(completed: boolean): Promise<Todo[]> {
    return selectTodos('SELECT * FROM todos WHERE completed = $1 AND repeat IS NULL ORDER BY sort_order ASC', [
      completed ? 1 : 0,
    ])
  }

  getTodosByDateRange(start?: number | null, end?: number | null): Promise<Todo[]> {
    const statement = todosByDateRange(start, end)
    return selectTodos(statement.query, statement.values)
  }

  getRepeatedTodosByDate(date: number): Promise<Todo[]> {
    const statement = repeatedTodosOnDate('SELECT * FROM todos WHERE', weekdayIndex(date), monthDayIndex(date), date, true)
    return selectTodos(statement.query, statement.values)
  }

  getRepeatedTodosByDateRange(start?: number | null, end?: number | null): Promise<Todo[]> {
    const statement = repeatedTodosByDateRange(start, end)
    return selectTodos(statement.query, statement.values)
  }

  getNeedPostponeTodos(followSetting: boolean): Promise<Todo[]> {
    return selectTodos(needPostponeTodos(todayNumber(), followSetting))
  }

  // The week strip's counts. Three reads side by side (the plain counts per date,
  // the repeating to-dos that may occur in the range, the range's occurrence rows)
  // give what a read per day and per repeating to-do would: a week of thirty
  // repeating to-dos would otherwise wait for two hundred reads one after another.
  async countUncompletedTodosByDateRange(start: number, end: number): Promise<DateCount[]> {
    const [rows, templates, items] = await Promise.all([
      db().select<DateCount>(
        'SELECT date, COUNT(*) as count FROM todos WHERE date >= $1 AND date <= $2 AND completed = 0 AND repeat IS NULL GROUP BY date',
        [start, end],
      ),
      this.getRepeatedTodosByDateRange(start, end),
      todoRepeatItemService.getTodoRepeatItemByDateRange(start, end),
    ])
    const stored = new Map<string, TodoRepeatItem>()
    for (const item of items) {
      const key = `${item.todo_id}|${item.date}`
      if (!stored.has(key)) stored.set(key, item)
    }
    for (const date of dateNumbersBetween(start, end)) {
      let row = rows.find((r) => r.date === date)
      if (!row) {
        row = { date, count: 0 }
        rows.push(row)
      }
      for (const todo of templates) {
        if (!occursOn(todo, date)) continue
        const item = stored.get(`${todo.id}|${date}`)
        if (item && item.deleted) continue
        if (!item || !item.completed) row.count++
      }
    }
    return rows
  }

  // Occurrences deleted one by one are left out, as no list shows them.
  async countTodayTodos(): Promise<number> {
    const today = todayNumber()
    const [plain] = await db().select<{ count: number }>(
      'SELECT COUNT(*) as count FROM todos WHERE date = $1 AND repeat IS NULL',
      [today],
    )
    const occurring = repeatedTodosOnDate(
      'SELECT COUNT(*) as count FROM todos WHERE',
      weekdayIndex(today),
      monthDayIndex(today),
      today,
      false,
    )
    const [repeating] = await db().select<{ count: number }>(occurring.query, occurring.values)
    let deleted = 0
    const removed = (await todoRepeatItemService.getTodoRepeatItemByDateRange(today, today)).filter((i) => i.deleted)
    if (removed.length > 0) {
      const ids = new Set((await this.getRepeatedTodosByDate(today)).map((todo) => todo.id))
      deleted = new Set(removed.filter((item) => ids.has(item.todo_id)).map((item) => item.todo_id)).size
    }
    return (plain?.count ?? 0) + (repeating?.count ?? 0) - deleted
  }

  async countTotalTodos(): Promise<number> {
    const [row] = await db().select<{ count: number }>('SELECT COUNT(*) as count FROM todos')
    return row?.count ?? 0
  }
}

export const todoService = new TodoService()
