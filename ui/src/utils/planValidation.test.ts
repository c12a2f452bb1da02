import { describe, expect, it } from 'vitest'
import { planFields, startAfterChoice, validatePlan, type PlanInput, type PostponeChoice } from './planValidation'

// 2024-03-04 is a Monday, so 4 to 6 March is Monday to Wednesday.
describe('validatePlan', () => {
  it.each<[string, PlanInput, string | null]>([
    ['start after end', { repeat: 'daily', days: [], start: 20240306, end: 20240304 }, '开始日期不能晚于结束日期！'],
    ['weekly 周三 within Mon 4 to Wed 6 March', { repeat: 'weekly', days: ['2'], start: 20240304, end: 20240306 }, null],
    [
      'weekly 周四 within Mon 4 to Wed 6 March',
      { repeat: 'weekly', days: ['2', '3', '4'], start: 20240304, end: 20240306 },
      '日期范围内不包含周四',
    ],
    [
      'the first missing day in the order chosen',
      { repeat: 'weekly', days: ['6', '3'], start: 20240304, end: 20240306 },
      '日期范围内不包含周日',
    ],
    // 30 Jan to 2 Feb 2024 are Tuesday to Friday: four days, validated.
    ['30 Jan to 2 Feb lacks 周一', { repeat: 'weekly', days: ['0'], start: 20240130, end: 20240202 }, '日期范围内不包含周一'],
    ['30 Jan to 2 Feb holds 周五', { repeat: 'weekly', days: ['4'], start: 20240130, end: 20240202 }, null],
    ['seven days are not checked', { repeat: 'weekly', days: ['6'], start: 20240304, end: 20240310 }, null],
    ['a range of 6 days is checked', { repeat: 'weekly', days: ['6'], start: 20240304, end: 20240309 }, '日期范围内不包含周日'],
    ['monthly 31 in 1 to 30 April', { repeat: 'monthly', days: ['30'], start: 20240401, end: 20240430 }, '日期范围内不包含31号'],
    ['monthly 31 over 31 days is not checked', { repeat: 'monthly', days: ['30'], start: 20240401, end: 20240501 }, null],
    ['monthly 5 within 1 to 30 April', { repeat: 'monthly', days: ['4'], start: 20240401, end: 20240430 }, null],
    ['weekly without a day', { repeat: 'weekly', days: [], start: null, end: null }, '请选择每周几重复！'],
    ['monthly without a day', { repeat: 'monthly', days: [] }, '请选择每月几号重复！'],
    ['daily without days', { repeat: 'daily', days: [] }, null],
    ['no repeat', { repeat: 'none', days: [], start: 20240301, end: 20240302 }, null],
    ['only a start date', { repeat: 'weekly', days: ['3'], start: 20240304 }, null],
  ])('%s', (_, plan, expected) => {
    expect(validatePlan(plan)).toBe(expected)
  })
})

describe('planFields', () => {
  it.each<[string, PlanInput, PostponeChoice, Record<string, unknown>]>([
    [
      'weekly on Monday and Wednesday',
      { repeat: 'weekly', days: ['0', '2'], start: 20240301, end: null },
      'true',
      { repeat: 'weekly', repeat_days: ',0,2,', repeat_start_date: 20240301, repeat_end_date: null, postpone_auto: null },
    ],
    ['no repeat, 自动延期', { repeat: 'none', days: [] }, 'true', { repeat: null, repeat_days: null, postpone_auto: true }],
    ['no repeat, 不延期', { repeat: 'none', days: [] }, 'false', { repeat: null, postpone_auto: false }],
    ['no repeat, 默认', { repeat: 'none', days: [] }, 'none', { repeat: null, postpone_auto: null }],
  ])('%s', (_, plan, postpone, expected) => {
    expect(planFields(plan, postpone)).toMatchObject(expected)
  })
})

describe('startAfterChoice', () => {
  const DAY = 20260105
  it.each<[string, PlanInput['repeat'], PlanInput['repeat'], number | null, number | null]>([
    ['a repeat switched on starts on the to-do’s day', 'none', 'daily', null, DAY],
    ['a start chosen before is kept', 'none', 'weekly', 20260110, 20260110],
    ['a change of kind keeps a cleared start cleared', 'daily', 'weekly', null, null],
    ['a change of kind keeps the start', 'daily', 'monthly', 20260101, 20260101],
    ['no repeat drops the start', 'weekly', 'none', 20260101, null],
  ])('%s', (_name, previous, next, start, expected) => {
    expect(startAfterChoice(previous, next, start, DAY)).toBe(expected)
  })
})
