// Statement texts built from program-given column names and placeholders only.
import type { BindValue } from './dbService'

export interface Statement {
  query: string
  values: BindValue[]
}

export type TodoTable = 'todos' | 'todo_repeat_items'

// Flags are bound as 1 and 0; an absent value travels as null.
export function bindValue(value: unknown): BindValue {
  if (value === true) return 1
  if (value === false) return 0
  if (value === undefined || value === null) return null
  if (typeof value === 'number' || typeof value === 'string') return value
  return String(value)
}

export function placeholders(from: number, count: number): string {
  return Array.from({ length: count }, (_, i) => `$${from + i}`).join(',')
}

export function fieldUpdate(table: TodoTable, field: string, value: unknown, id: string): Statement {
  return { query: `UPDATE ${table} SET ${field} = $1 WHERE id = $2`, values: [bindValue(value), id] }
}

export function todoRemoval(id: string): Statement {
  return { query: 'DELETE FROM todos WHERE id=$1', values: [id] }
}

export function todosRemoval(ids: readonly string[]): Statement {
  return { query: `DELETE FROM todos WHERE id IN (${placeholders(1, ids.length)})`, values: [...ids] }
}

// An occurrence's row, unless its template already has one for that date.
// `headTemplate`: the row names as parent the row of that template on the same
// date (a sub-to-do stored with its parent, in one transaction).
export function repeatItemInsert(item: Record<string, unknown>, headTemplate?: string): Statement {
  const parent = headTemplate === undefined ? '$10' : '(SELECT id FROM todo_repeat_items WHERE todo_id = $10 AND date = $5)'
  const columns = ['id', 'todo_id', 'title', 'completed', 'date', 'sort_order', 'content', 'color', 'time']
  return {
    query:
      `INSERT INTO todo_repeat_items (${columns.join(', ')}, parent_id) ` +
      `SELECT ${placeholders(1, columns.length)}, ${parent} ` +
      'WHERE NOT EXISTS (SELECT 1 FROM todo_repeat_items WHERE todo_id = $2 AND date = $5)',
    values: [...columns.map((column) => bindValue(item[column])), headTemplate ?? bindValue(item.parent_id)],
  }
}

export function repeatItemsRemoval(todoId: string): Statement {
  return { query: 'DELETE FROM todo_repeat_items WHERE todo_id=$1', values: [todoId] }
}

// Null when there is nothing to write.
export function fieldsUpdate(record: Record<string, unknown>, fields: string[], id: string): Statement | null {
  if (fields.length === 0) return null
  const sets = fields.map((field, i) => `${field} = $${i + 1}`).join(', ')
  return {
    query: `UPDATE todos SET ${sets} WHERE id = $${fields.length + 1}`,
    values: [...fields.map((field) => bindValue(record[field])), id],
  }
}

// One statement for many rows: each row's id and new value travel as one JSON
// value and are joined to the table by its key, so the cost grows with the rows
// changed (a CASE of every id compared for each row grew with their square) and
// no count of rows meets SQLite's limit of bound values. An id named twice keeps
// its first value.
export function batchFieldUpdate(
  table: TodoTable,
  records: Array<{ id: string } & Record<string, unknown>>,
  field: string,
): Statement {
  const changes = new Map<string, BindValue>()
  for (const record of records) if (!changes.has(record.id)) changes.set(record.id, bindValue(record[field]))
  return {
    query:
      `UPDATE ${table} SET ${field} = changed.value FROM ` +
      '(SELECT value->>0 AS id, value->>1 AS value FROM json_each($1)) AS changed ' +
      `WHERE ${table}.id = changed.id`,
    values: [JSON.stringify([...changes])],
  }
}

const NEW_TODO_COLUMNS = ['id', 'title', 'completed', 'date', 'sort_order', 'content', 'parent_id', 'color'] as const
const NEW_DRAFT_COLUMNS = ['id', 'title', 'completed', 'sort_order', 'content', 'parent_id', 'color'] as const

// Any number of new rows in one statement, so they are stored together or not at
// all. The records travel as one JSON value, so the text is the same for ten rows
// or a hundred thousand (a VALUES list would meet SQLite's limit of bound values),
// and they are stored in list order.
function rowsInsert(table: string, columns: readonly string[], records: ReadonlyArray<Record<string, unknown>>): Statement {
  const rows = records.map((record) => columns.map((column) => bindValue(record[column])))
  const picks = columns.map((_, i) => `value->>${i}`).join(', ')
  return {
    query: `INSERT INTO ${table} (${columns.join(', ')}) SELECT ${picks} FROM json_each($1) ORDER BY key`,
    values: [JSON.stringify(rows)],
  }
}

export const todosInsert = (records: ReadonlyArray<Record<string, unknown>>) =>
  rowsInsert('todos', NEW_TODO_COLUMNS, records)

export const draftTodosInsert = (records: ReadonlyArray<Record<string, unknown>>) =>
  rowsInsert('draft_todos', NEW_DRAFT_COLUMNS, records)

export function draftTodosRemoval(ids: readonly string[]): Statement {
  return { query: `DELETE FROM draft_todos WHERE id IN (${placeholders(1, ids.length)})`, values: [...ids] }
}

// Conditions numbered over the bounds that are given, in order.
function bounded(conditions: string[], bounds: Array<[number | null | undefined, (k: number) => string]>): Statement {
  const values: BindValue[] = []
  for (const [bound, condition] of bounds) {
    if (bound === undefined || bound === null) continue
    values.push(bound)
    conditions.push(condition(values.length))
  }
  return { query: conditions.join(' AND '), values }
}

export function todosByDateRange(start?: number | null, end?: number | null): Statement {
  const where = bounded(
    ['repeat IS NULL'],
    [
      [start, (k) => `date >= $${k}`],
      [end, (k) => `date <= $${k}`],
    ],
  )
  return { query: `SELECT * FROM todos WHERE ${where.query} ORDER BY sort_order ASC`, values: where.values }
}

// The templates that may occur within the range (an end date of 0 is no end);
// the day itself is decided by `occursOn` (utils/repeatRule.ts).
export function repeatedTodosByDateRange(start?: number | null, end?: number | null): Statement {
  const where = bounded(
    ['repeat IS NOT NULL'],
    [
      [start, (k) => `(repeat_end_date IS NULL OR repeat_end_date = 0 OR repeat_end_date >= $${k})`],
      [end, (k) => `(repeat_start_date IS NULL OR repeat_start_date <= $${k})`],
    ],
  )
  return { query: `SELECT * FROM todos WHERE ${where.query} ORDER BY sort_order ASC`, values: where.values }
}

export function repeatItemsByDateRange(start?: number | null, end?: number | null): Statement {
  const where = bounded(
    [],
    [
      [start, (k) => `date >= $${k}`],
      [end, (k) => `date <= $${k}`],
    ],
  )
  const query = 'SELECT * FROM todo_repeat_items ' + (where.values.length > 0 ? `WHERE ${where.query}` : '')
  return { query, values: where.values }
}

// The repeating to-dos occurring on a date; `head` is the SELECT line. The SQL form
// of `occursOn` (utils/repeatRule.ts): an end date of 0 is no end, as there; both
// are held to the cases of utils/repeatRuleCases.ts.
export function repeatedTodosOnDate(
  head: string,
  weekday: number,
  monthDay: number,
  date: number,
  ordered: boolean,
): Statement {
  const lines = [
    head,
    '(',
    "repeat = 'daily'",
    "OR (repeat = 'weekly' AND repeat_days LIKE '%,' || $1 || ',%')",
    "OR (repeat = 'monthly' AND repeat_days LIKE '%,' || $2 || ',%')",
    ')',
    'AND (repeat_end_date IS NULL OR repeat_end_date = 0 OR repeat_end_date >= $3)',
    'AND (repeat_start_date IS NULL OR repeat_start_date <= $4)' + (ordered ? ' ORDER BY sort_order ASC' : ''),
  ]
  return { query: lines.join('\n'), values: [String(weekday), String(monthDay), date, date] }
}

// Today's date is written into the text; it is a number made by the program.
export function needPostponeTodos(today: number, followSetting: boolean): string {
  if (!Number.isInteger(today)) throw new Error(`not a date number: ${today}`)
  return [
    `SELECT * FROM todos WHERE date < ${today}`,
    'AND repeat IS NULL AND completed = 0',
    followSetting ? 'AND (postpone_auto ' + 'IS NULL OR postpone_auto' + ' = 1)' : 'AND (postpone_auto ' + ' = 1)',
  ].join('\n')
}
