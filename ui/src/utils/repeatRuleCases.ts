// The cases both forms of the repeat rule are held to: `occursOn` here in the
// page and the statements of services/todoStatements.ts on the SQL service
// (utils/repeatRule.test.ts and services/repeatRule.host.test.ts read this one table).
import type { Todo } from '@/types/todo'

export type RepeatPlan = Pick<Partial<Todo>, 'repeat' | 'repeat_days' | 'repeat_start_date' | 'repeat_end_date'>

// [name, the template's plan (daily, unbounded, unless given), date, occurs]. 2024-03-04 is a Monday.
export const occurrenceCases: Array<[string, RepeatPlan, number, boolean]> = [
  ['daily', {}, 20240304, true],
  ['weekly ,0, on a Monday', { repeat: 'weekly', repeat_days: ',0,' }, 20240304, true],
  ['weekly ,0, on a Tuesday', { repeat: 'weekly', repeat_days: ',0,' }, 20240305, false],
  ['weekly ,1,6, on a Sunday', { repeat: 'weekly', repeat_days: ',1,6,' }, 20240310, true],
  ['monthly ,10, on the 11th', { repeat: 'monthly', repeat_days: ',10,' }, 20240311, true],
  ['monthly ,10, on the 10th', { repeat: 'monthly', repeat_days: ',10,' }, 20240310, false],
  ['monthly ,1, is not ,10,', { repeat: 'monthly', repeat_days: ',1,' }, 20240311, false],
  ['end date today', { repeat_end_date: 20240304 }, 20240304, true],
  ['after the end date', { repeat_end_date: 20240304 }, 20240305, false],
  ['start date today', { repeat_start_date: 20240304 }, 20240304, true],
  ['start date tomorrow', { repeat_start_date: 20240305 }, 20240304, false],
  ['a 0 end date is unset', { repeat_end_date: 0 }, 20240304, true],
  ['a 0 start date is unset', { repeat_start_date: 0 }, 20240304, true],
  ['weekly with a 0 end date', { repeat: 'weekly', repeat_days: ',0,', repeat_end_date: 0 }, 20240304, true],
]
