import { describe, expect, it } from 'vitest'
import type { Todo } from '@/types/todo'
import {
  dueReminders,
  hasPendingReminder,
  refreshReminderMap,
  reminderTitle,
  ShownReminders,
  type ReminderMap,
} from './reminderSchedule'
import { getTodoTime } from './todoTime'

const TODAY = 20240301
const at = (hh: number, mm: number, ss = 0) => new Date(2024, 2, 1, hh, mm, ss).getTime()
const todo = (id: string, time: string | null, fields: Partial<Todo> = {}): Todo => ({
  id,
  title: `t${id}`,
  completed: false,
  date: TODAY,
  sort_order: 1,
  time,
  ...fields,
})

describe('getTodoTime', () => {
  it('is the date at the time, seconds 0; null without time', () => {
    expect(getTodoTime(todo('a', '09:05'))).toEqual(new Date(2024, 2, 1, 9, 5, 0, 0))
    expect(getTodoTime(todo('a', ''))).toBeNull()
    expect(getTodoTime(todo('a', null))).toBeNull()
    expect(getTodoTime(todo('a', 'xx:yy'))).toBeNull()
  })
})

describe('reminder schedule', () => {
  it('notifies a 09:00 to-do created at 08:59:30 once, not one created after its time', () => {
    const map: ReminderMap = new Map()
    refreshReminderMap(map, [todo('a', '09:00')], [], at(8, 59, 30))
    expect(hasPendingReminder(map, at(8, 59, 30))).toBe(true)
    expect(dueReminders(map, at(8, 59, 59))).toEqual([])
    const due = dueReminders(map, at(9, 0, 0))
    expect(due.map((e) => reminderTitle(e.todo))).toEqual(['ta时间到啦！'])
    map.delete('a')
    expect(hasPendingReminder(map, at(9, 0, 1))).toBe(false)

    const late: ReminderMap = new Map()
    refreshReminderMap(late, [todo('b', '09:00')], [], at(9, 5))
    expect(late.size).toBe(0)
  })

  it('moves a pending reminder with its time and drops it when the time is removed', () => {
    const map: ReminderMap = new Map()
    refreshReminderMap(map, [todo('a', '10:00')], [], at(9, 0))
    refreshReminderMap(map, [todo('a', '11:00')], [], at(9, 1))
    expect(map.get('a')?.targetTime).toBe(at(11, 0))
    refreshReminderMap(map, [todo('a', '')], [], at(9, 2))
    expect(map.size).toBe(0)
  })

  it('drops the entry of a time moved into the past instead of firing at the old time', () => {
    const map: ReminderMap = new Map()
    refreshReminderMap(map, [todo('a', '10:00')], [], at(9, 0))
    refreshReminderMap(map, [todo('a', '08:00')], [], at(9, 1))
    expect(map.has('a')).toBe(false)
  })

  it('takes today occurrences and rebuilds them on every refresh', () => {
    const map: ReminderMap = new Map()
    const occurrence = todo('tpl', '12:00', { repeat: 'daily', repeat_virtual: true })
    refreshReminderMap(map, [], [occurrence], at(9, 0))
    expect(map.get('tpl')?.targetTime).toBe(at(12, 0))
    // A deleted occurrence is no longer among today's occurrences.
    refreshReminderMap(map, [], [], at(9, 1))
    expect(map.size).toBe(0)
  })

  it('keeps a pending reminder that came due however late the rebuild, and only that one', () => {
    const map: ReminderMap = new Map()
    refreshReminderMap(map, [todo('a', '09:00')], [], at(8, 59, 59))
    // Rebuilt 5 s after the minute, a to-do for 09:00 added meanwhile beside it.
    refreshReminderMap(map, [todo('a', '09:00'), todo('b', '09:00')], [], at(9, 0, 5))
    expect([...map.keys()]).toEqual(['a'])
    // Moved to another moment in the past, it is no longer the reminder that was pending.
    refreshReminderMap(map, [todo('a', '08:50')], [], at(9, 0, 6))
    expect(map.size).toBe(0)
  })

  it('keeps the moments after dueSince, which no look covered yet', () => {
    const map: ReminderMap = new Map()
    refreshReminderMap(map, [todo('a', '09:00'), todo('b', '08:59')], [], at(9, 0, 5), undefined, at(8, 59, 58))
    expect([...map.keys()]).toEqual(['a'])
  })

  it('keeps a reminder that is at most one second late; blank times are ignored', () => {
    const map: ReminderMap = new Map()
    refreshReminderMap(map, [todo('a', '09:00'), todo('b', '  ')], [], at(9, 0, 1))
    expect([...map.keys()]).toEqual(['a'])
  })
})

describe('reminders already shown', () => {
  // Shows what is due at `now` the way the store's tick does.
  const showDue = (map: ReminderMap, shown: ShownReminders, now: number) =>
    dueReminders(map, now).map((entry) => {
      shown.add(entry)
      map.delete(entry.todoId)
      return entry.todoId
    })

  it('are not shown again when the clock goes back an hour and the list changes', () => {
    const map: ReminderMap = new Map()
    const shown = new ShownReminders()
    const list = [todo('a', '09:00'), todo('b', '09:30')]
    refreshReminderMap(map, list, [], at(8, 59), shown)
    expect(showDue(map, shown, at(9, 0))).toEqual(['a'])
    expect(showDue(map, shown, at(9, 30))).toEqual(['b'])
    // The clock is set back to 08:40; a to-do is added meanwhile.
    refreshReminderMap(map, [...list, todo('c', '09:10')], [], at(8, 40), shown)
    expect([...map.keys()]).toEqual(['c'])
    expect(showDue(map, shown, at(9, 31))).toEqual(['c'])
  })

  it('count a time moved to another moment as a new reminder', () => {
    const map: ReminderMap = new Map()
    const shown = new ShownReminders()
    refreshReminderMap(map, [todo('a', '09:00')], [], at(8, 59), shown)
    showDue(map, shown, at(9, 0))
    refreshReminderMap(map, [todo('a', '09:20')], [], at(9, 1), shown)
    expect(map.get('a')?.targetTime).toBe(at(9, 20))
  })

  it('count an occurrence by its repeating to-do, stored or not', () => {
    const map: ReminderMap = new Map()
    const shown = new ShownReminders()
    refreshReminderMap(map, [], [todo('tpl', '09:00', { repeat: 'daily', repeat_virtual: true })], at(8, 59), shown)
    expect(showDue(map, shown, at(9, 0))).toEqual(['tpl'])
    const stored = todo('row', '09:00', { repeat: 'daily', todo_id: 'tpl', completed: true })
    refreshReminderMap(map, [], [stored], at(8, 30), shown)
    expect(map.size).toBe(0)
  })

  it('forget the oldest past their bound', () => {
    const shown = new ShownReminders(2)
    for (const id of ['a', 'b', 'c']) shown.add({ todo: todo(id, '09:00'), targetTime: at(9, 0) })
    expect(['a', 'b', 'c'].map((id) => shown.has(todo(id, '09:00'), at(9, 0)))).toEqual([false, true, true])
  })
})
