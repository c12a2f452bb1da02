// The moment a to-do with a time of day is due.
import { dateNumberToDate } from '@/lib/date'

export interface Timed {
  date?: number
  time?: string | null
}

// Local time of the to-do's date at its "HH:mm"; null without a readable time.
export function getTodoTime(todo: Timed): Date | null {
  if (!todo.time || !todo.date) return null
  const [hours, minutes] = todo.time.split(':').map((part) => parseInt(part, 10))
  if (!Number.isInteger(hours) || !Number.isInteger(minutes)) return null
  const moment = dateNumberToDate(todo.date)
  moment.setHours(hours, minutes, 0, 0)
  return moment
}
