// The hour and minute fields of the time picker and its proposals.

export const MAX_HOUR = 23
export const MAX_MINUTE = 59

const pad = (n: number) => String(n).padStart(2, '0')

// Cleans what was typed into an hour (max 23) or minute (max 59) field.
export function cleanTimeInput(typed: string, max: number): string {
  if (typed === '') return ''
  if (/^0+$/.test(typed)) return '00'
  let digits = typed.replace(/\D/g, '')
  if (typed.startsWith('0')) digits = digits.slice(1)
  digits = digits.slice(0, 2)
  if (digits === '') return ''
  return pad(Math.min(parseInt(digits, 10), max))
}

// The next half hour: 14:10 gives 14:30, 14:30 gives 15:00, 23:45 gives 00:00.
export function nextHalfHour(now: Date): string {
  const hour = now.getHours()
  return now.getMinutes() < 30 ? `${pad(hour)}:30` : `${pad((hour + 1) % 24)}:00`
}

export function splitTime(value: string | null | undefined): [string, string] {
  if (!value) return ['', '']
  const [hour = '', minute = ''] = value.split(':')
  return [hour, minute]
}
