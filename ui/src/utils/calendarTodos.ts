// What the overview does with its loaded to-dos: the day lists of its cells, the
// to-dos of the chosen days, the copies an import makes, and the order after a
// change of completion.
import type { Setting } from '@/utils/settingKeys'
import type { Todo } from '@/types/todo'
import { numberedCompletionMove } from './completionOrder'

// Each day's top-level to-dos in loaded order, each carrying its sub-to-dos of
// the same day as `children`.
export function dayLists(loaded: Todo[]): Map<number, Todo[]> {
  const lists = new Map<number, Todo[]>()
  const children = new Map<string, Todo[]>()
  for (const todo of loaded) {
    if (todo.parent_id) {
      const key = `${todo.date}:${todo.parent_id}`
      const siblings = children.get(key)
      if (siblings) siblings.push(todo)
      else children.set(key, [todo])
      continue
    }
    const list = lists.get(todo.date)
    if (list) list.push(todo)
    else lists.set(todo.date, [todo])
  }
  for (const [date, list] of lists) {
    for (const todo of list) todo.children = children.get(`${date}:${todo.id}`) ?? []
  }
  return lists
}

// The chosen days' lists concatenated in grid order.
export function todosOfDays(days: number[], lists: Map<number, Todo[]>): Todo[] {
  return days.flatMap((day) => lists.get(day) ?? [])
}

// A parsed line of imported text: an item, or a sub-item naming its parent.
export interface ImportedItem {
  id: string
  title: string
  content?: string | null
  completed: boolean
  parent_id?: string | null
}

// A copy of every item for each day, in parse order: fresh ids, the day's date,
// sub-items pointing at their parent's copy of that day, and numbers following
// the day's top-level to-dos.
export function importCopies(
  items: ImportedItem[],
  days: number[],
  topLevelCount: (day: number) => number,
  generateId: () => string,
): Todo[] {
  const copies: Todo[] = []
  for (const day of days) {
    const ids = new Map<string, string>()
    const first = topLevelCount(day) + 1
    items.forEach((item, i) => {
      const id = generateId()
      ids.set(item.id, id)
      copies.push({
        id,
        title: item.title,
        content: item.content ?? null,
        completed: item.completed,
        date: day,
        sort_order: first + i,
        parent_id: item.parent_id ? (ids.get(item.parent_id) ?? null) : null,
        color: null,
      })
    })
  }
  return copies
}

// After a to-do of the overview changed completion: the loaded to-dos of its day
// in their new order, numbered 1 to n, or null when nothing moves.
export function dayCompletionOrder(loaded: Todo[], todo: Todo, setting: Setting): Todo[] | null {
  return numberedCompletionMove(
    loaded.filter((other) => other.date === todo.date),
    todo,
    setting,
  )
}
