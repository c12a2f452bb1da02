// Today's pending reminders: which to-dos notify, and when.
import type { Todo } from '@/types/todo'
import { getTodoTime } from './todoTime'

export interface ReminderEntry {
  todoId: string
  todo: Todo
  targetTime: number
}

export type ReminderMap = Map<string, ReminderEntry>

// A reminder up to one second late still fires.
const GRACE_MS = 1000

const hasTime = (todo: Todo) => (todo.time ?? '').trim() !== ''

// Rebuilds the map from today's plain to-dos and today's occurrences, in place.
// A to-do whose moment lies in the past (or cannot be read) loses its entry, so a
// time moved back before now never fires at the old time.
export function refreshReminderMap(map: ReminderMap, plain: Todo[], occurrences: Todo[], now: number): ReminderMap {
  const timedPlain = new Set(plain.filter((t) => (t.time ?? '') !== '').map((t) => t.id))
  for (const id of [...map.keys()]) if (!timedPlain.has(id)) map.delete(id)
  for (const todo of [...plain, ...occurrences]) {
    if (!hasTime(todo)) continue
    const moment = getTodoTime(todo)
    if (!moment || moment.getTime() < now - GRACE_MS) {
      map.delete(todo.id)
      continue
    }
    map.set(todo.id, { todoId: todo.id, todo, targetTime: moment.getTime() })
  }
  return map
}

export function dueReminders(map: ReminderMap, now: number): ReminderEntry[] {
  return [...map.values()].filter((entry) => entry.targetTime <= now)
}

export function hasPendingReminder(map: ReminderMap, now: number): boolean {
  return [...map.values()].some((entry) => entry.targetTime > now)
}

export function reminderTitle(todo: { title: string }): string {
  return todo.title + '时间到啦！'
}
