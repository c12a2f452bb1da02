// The shape the text formats read, and the one level of nesting they write.
import { dateNumberToText } from '@/lib/date'

// A to-do or a stored occurrence as the formats need it.
export interface FormatTodo {
  id: string
  title: string
  completed: boolean | number
  date: number
  content?: string | null
  parent_id?: string | null
  children?: FormatTodo[]
}

export type TreeTodo<T extends FormatTodo = FormatTodo> = T & { children: T[] }

const hasParent = (todo: FormatTodo) => todo.parent_id !== undefined && todo.parent_id !== null && todo.parent_id !== ''

// Top-level items in list order, each with its children: the ones it already
// carries, else the items of the list that name it as parent. An item whose
// parent is not in the list appears nowhere.
export function buildTodoTree<T extends FormatTodo>(list: T[]): TreeTodo<T>[] {
  const byParent = new Map<string, T[]>()
  for (const todo of list) {
    if (!hasParent(todo)) continue
    const siblings = byParent.get(todo.parent_id as string)
    if (siblings) siblings.push(todo)
    else byParent.set(todo.parent_id as string, [todo])
  }
  return list
    .filter((todo) => !hasParent(todo))
    .map((todo) => ({
      ...todo,
      children: todo.children && todo.children.length > 0 ? (todo.children as T[]) : (byParent.get(todo.id) ?? []),
    }))
}

// Each item with its depth, parents before their children (depth first).
export function flattenTree(roots: FormatTodo[], depth = 0): Array<{ todo: FormatTodo; depth: number }> {
  return roots.flatMap((todo) => [{ todo, depth }, ...flattenTree(todo.children ?? [], depth + 1)])
}

// The list's items by date, dates ascending, each date's items in list order: one
// pass, where a filter of the whole list for each date grew with dates times items.
export function listsByDate<T extends FormatTodo>(list: T[]): Array<[number, T[]]> {
  const byDate = new Map<number, T[]>()
  for (const todo of list) {
    const items = byDate.get(todo.date)
    if (items) items.push(todo)
    else byDate.set(todo.date, [todo])
  }
  return [...byDate].sort((a, b) => a[0] - b[0])
}

export const dateText = (date: number) => dateNumberToText(date)

export const isDone = (todo: FormatTodo) => todo.completed === true || todo.completed === 1

export const description = (todo: FormatTodo) => todo.content ?? ''

// Texts that must stay on one line: each line break becomes a space.
export const oneLine = (text: string) => text.replace(/\r\n|\r|\n/g, ' ')
