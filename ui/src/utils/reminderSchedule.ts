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

// A reminder by to-do and moment. An occurrence counts by its repeating to-do,
// whose id it carries before and after it is stored.
export function reminderKey(todo: Todo, moment: number): string {
  return `${todo.todo_id || todo.id}@${moment}`
}

// More reminders than a day ever holds: the oldest shown are forgotten past it.
export const SHOWN_REMINDERS_KEPT = 1000

// The reminders already shown, by to-do and moment: a clock set back (a time
// zone changed, a correction of the clock) brings their moments ahead again,
// and a refresh would otherwise show each of them a second time. An occurrence
// counts by its repeating to-do, whose id it carries before and after it is
// stored.
export class ShownReminders {
  private readonly keys = new Set<string>()

  constructor(private readonly kept = SHOWN_REMINDERS_KEPT) {}

  private static key(todo: Todo, moment: number): string {
    return `${todo.todo_id || todo.id}@${moment}`
  }

  add(entry: Pick<ReminderEntry, 'todo' | 'targetTime'>): void {
    const key = ShownReminders.key(entry.todo, entry.targetTime)
    this.keys.delete(key)
    this.keys.add(key)
    for (const oldest of this.keys) {
      if (this.keys.size <= this.kept) break
      this.keys.delete(oldest)
    }
  }

  has(todo: Todo, moment: number): boolean {
    return this.keys.has(reminderKey(todo, moment))
  }
}

// Rebuilds the map from today's plain to-dos and today's occurrences, in place.
// A to-do whose moment lies in the past (or cannot be read) loses its entry, so a
// time moved back before now never fires at the old time, and neither does a
// moment already shown. A reminder that was pending and has come meanwhile stays,
// however late the rebuild: it is due, not past; so does a moment after
// `dueSince`, which the caller names when no look has covered the day's moments
// yet.
export function refreshReminderMap(
  map: ReminderMap,
  plain: Todo[],
  occurrences: Todo[],
  now: number,
  shown?: ShownReminders,
  dueSince = Infinity,
): ReminderMap {
  const pending = new Set([...map.values()].map((entry) => reminderKey(entry.todo, entry.targetTime)))
  const oldest = Math.min(now - GRACE_MS, dueSince)
  map.clear()
  for (const todo of [...plain, ...occurrences]) {
    if (!hasTime(todo)) continue
    const moment = getTodoTime(todo)?.getTime()
    if (moment === undefined || shown?.has(todo, moment)) continue
    if (moment < oldest && !pending.has(reminderKey(todo, moment))) continue
    map.set(todo.id, { todoId: todo.id, todo, targetTime: moment })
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
