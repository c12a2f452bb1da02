// The repeat model: a template (a `todos` row with `repeat` set) never shows
// itself; the lists show its occurrences, computed per date.
import { dateNumbersBetween, monthDayIndex, weekdayIndex } from '@/lib/date'
import type { Todo, TodoRepeatItem } from '@/types/todo'

// Indices are stored enclosed in commas: ",0,4,".
export function hasRepeatDay(repeatDays: string | null | undefined, index: number): boolean {
  return (repeatDays ?? '').includes(`,${index},`)
}

export function formatRepeatDays(indices: Array<string | number>): string {
  return indices.length === 0 ? '' : `,${indices.join(',')},`
}

export function parseRepeatDays(repeatDays: string | null | undefined): string[] {
  return (repeatDays ?? '').split(',').filter((piece) => piece !== '')
}

const isSet = (date: number | null | undefined): date is number => date !== null && date !== undefined && date !== 0

// Whether the template occurs on the date: inside its range and on one of its days.
// Its SQL form is `repeatedTodosOnDate` (services/todoStatements.ts); both are held
// to the cases of utils/repeatRuleCases.ts.
export function occursOn(template: Todo, date: number): boolean {
  if (isSet(template.repeat_end_date) && date > template.repeat_end_date) return false
  if (isSet(template.repeat_start_date) && date < template.repeat_start_date) return false
  switch (template.repeat) {
    case 'daily':
      return true
    case 'weekly':
      return hasRepeatDay(template.repeat_days, weekdayIndex(date))
    case 'monthly':
      return hasRepeatDay(template.repeat_days, monthDayIndex(date))
    default:
      return false
  }
}

export function isOccurrence(todo: Pick<Todo, 'repeat'>): boolean {
  return !!todo.repeat
}

// The template's copy for a date that has no stored row.
export function virtualOccurrence(template: Todo, date: number): Todo {
  return { ...template, date, completed: false, repeat_virtual: true }
}

// The template overlaid with its stored row for that date; the plan stays the template's.
export function materialisedOccurrence(template: Todo, row: TodoRepeatItem): Todo {
  return { ...template, ...row, repeat_virtual: false }
}

export type RowLookup = (templateId: string, date: number) => Promise<TodoRepeatItem | undefined>

// Occurrences of the templates on one date, deleted ones left out, in template order.
// The lookups are read side by side: one after another, a day with many templates
// waits a round trip to the SQL service for each.
export async function occurrencesOn(templates: Todo[], date: number, lookup: RowLookup): Promise<Todo[]> {
  const rows = await Promise.all(templates.map((template) => lookup(template.id, date)))
  const out: Todo[] = []
  templates.forEach((template, i) => {
    const row = rows[i]
    if (row && row.deleted) return
    out.push(row ? materialisedOccurrence(template, row) : virtualOccurrence(template, date))
  })
  return out
}

// Every day of the range, each day's occurrences in template order.
export async function occurrencesBetween(
  templates: Todo[],
  start: number,
  end: number,
  lookup: RowLookup,
): Promise<Todo[]> {
  const out: Todo[] = []
  for (const date of dateNumbersBetween(start, end)) {
    out.push(...(await occurrencesOn(templates.filter((t) => occursOn(t, date)), date, lookup)))
  }
  return out
}
