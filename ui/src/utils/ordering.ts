// Ordering rules of the lists: the colour order, renumbering `sort_order` after a
// reorder, and the moves that follow a change of completion.
import { colorIndex } from '@/lib/colors'
import { isSettingOn, type Setting } from '@/utils/settingKeys'

export interface Orderable {
  completed: boolean
  color?: string | null
  date?: number
  sort_order: number
}

const mainWindow = (setting: Setting) => setting.mainWindow ?? {}

// "complete" as the title click switches off every automatic move.
export function automaticMovesOn(setting: Setting): boolean {
  return mainWindow(setting).clickTitleAction !== 'complete'
}

export function completedToBottom(setting: Setting): boolean {
  return automaticMovesOn(setting) && isSettingOn(setting, 'mainWindow.completedToBottom')
}

export function uncompletedToTop(setting: Setting): boolean {
  return automaticMovesOn(setting) && isSettingOn(setting, 'mainWindow.uncompletedToTop')
}

export function orderByColor(setting: Setting): boolean {
  return isSettingOn(setting, 'mainWindow.orderByColor')
}

export function compareTodos(setting: Setting, withDate = true) {
  const completionFirst = completedToBottom(setting)
  return (a: Orderable, b: Orderable): number => {
    if (completionFirst && a.completed !== b.completed) return a.completed ? 1 : -1
    const byColor = colorIndex(a.color) - colorIndex(b.color)
    if (byColor !== 0) return byColor
    if (withDate) {
      const byDate = (a.date ?? 0) - (b.date ?? 0)
      if (byDate !== 0) return byDate
    }
    return a.sort_order - b.sort_order
  }
}

// Stable, in place; the inbox list has no dates and skips that key.
export function orderTodos<T extends Orderable>(list: T[], setting: Setting, withDate = true): T[] {
  return list.sort(compareTodos(setting, withDate))
}

// Numbers the list 1..n in its new order (colour-ordered again when that is on) and
// answers the items whose number changed; those are the only ones to write.
export function renumber<T extends Orderable>(list: T[], setting: Setting, withDate = true): T[] {
  const before = new Map(list.map((item) => [item, item.sort_order]))
  list.forEach((item, i) => (item.sort_order = i + 1))
  if (orderByColor(setting)) {
    orderTodos(list, setting, withDate)
    list.forEach((item, i) => (item.sort_order = i + 1))
  }
  return list.filter((item) => before.get(item) !== item.sort_order)
}

// The other uncompleted items, the item, then the completed ones.
export function regroupAround<T extends Orderable>(list: T[], item: T): T[] {
  const others = list.filter((other) => other !== item)
  return [...others.filter((o) => !o.completed), item, ...others.filter((o) => o.completed)]
}

// The new order after the item's completion changed, or null when nothing moves.
export function completionMove<T extends Orderable>(list: T[], item: T, setting: Setting): T[] | null {
  if (item.completed) {
    if (!completedToBottom(setting)) return null
    return [...list.filter((other) => other !== item), item]
  }
  return uncompletedToTop(setting) ? regroupAround(list, item) : null
}

// At the end of an edit: the item goes to the end of the uncompleted ones while
// the list holds a completed item.
export function uncompletedToTopMove<T extends Orderable>(list: T[], item: T, setting: Setting): T[] | null {
  if (!uncompletedToTop(setting) || !list.some((other) => other !== item && other.completed)) return null
  return regroupAround(list, item)
}

// One past the highest number among the siblings, so that a new item stays last
// after a reload even when earlier deletions left gaps.
export function nextSortOrder(siblings: Array<{ sort_order: number }>): number {
  return siblings.reduce((max, s) => Math.max(max, Number(s.sort_order) || 0), 0) + 1
}
