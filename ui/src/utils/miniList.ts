// What the mini window shows of the list it mirrors.
import type { Todo } from '@/types/todo'

export interface MiniRow {
  todo: Todo
  children: Todo[]
}

// Top-level to-dos in list order, each with its sub-to-dos in list order. With
// only the uncompleted asked for, completed sub-to-dos go, and a completed
// to-do stays only for an uncompleted sub-to-do of its own.
export function miniRows(list: Todo[], onlyUncompleted: boolean): MiniRow[] {
  const rows: MiniRow[] = []
  for (const todo of list) {
    if (todo.parent_id) continue
    const all = list.filter((child) => child.parent_id === todo.id)
    const children = onlyUncompleted ? all.filter((child) => !child.completed) : all
    if (onlyUncompleted && todo.completed && children.length === 0) continue
    rows.push({ todo, children })
  }
  return rows
}

// A press turns into a window drag once the pointer is more than this many
// pixels away from where it went down, horizontally or vertically.
export const DRAG_THRESHOLD_PX = 5

export function beyondDragThreshold(press: { x: number; y: number }, point: { x: number; y: number }): boolean {
  return Math.abs(point.x - press.x) > DRAG_THRESHOLD_PX || Math.abs(point.y - press.y) > DRAG_THRESHOLD_PX
}
