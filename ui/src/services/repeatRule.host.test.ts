// The SQL form of the repeat rule on the real SQL service, held to the same table
// of cases as `occursOn` (utils/repeatRuleCases.ts): the statement of a day selects
// a template exactly when the page's rule says it occurs, and the statement of a
// range never leaves out a template that occurs within it. Runs when the run has a
// SQL bridge (test-support/README.md).
import { beforeAll, describe, expect, it } from 'vitest'
import { occurrenceCases } from '@/utils/repeatRuleCases'
import { useSqlBridge } from '../../test-support/sqlBridge'
import { dbService } from './dbService'
import { todoService } from './todoService'

describe('the SQL form of the repeat rule on the real SQL service', () => {
  const bridge = useSqlBridge()
  const idOf = (index: number) => `case${index}`

  beforeAll(async () => {
    await bridge.reset()
    for (const [index, [, plan]] of occurrenceCases.entries()) {
      await dbService.db.execute(
        'INSERT INTO todos (id, title, completed, date, sort_order, repeat, repeat_days, repeat_start_date, repeat_end_date) ' +
          'VALUES ($1, $2, 0, 20240101, $3, $4, $5, $6, $7)',
        [
          idOf(index),
          idOf(index),
          index,
          plan.repeat ?? 'daily',
          plan.repeat_days ?? null,
          plan.repeat_start_date ?? null,
          plan.repeat_end_date ?? null,
        ],
      )
    }
  })

  it.each(occurrenceCases.map((c, index) => [...c, index] as const))('%s', async (_, __, date, occurs, index) => {
    const onDate = (await todoService.getRepeatedTodosByDate(date)).map((t) => t.id)
    expect(onDate.includes(idOf(index))).toBe(occurs)
    if (occurs) {
      const inRange = (await todoService.getRepeatedTodosByDateRange(date, date)).map((t) => t.id)
      expect(inRange).toContain(idOf(index))
    }
  })
})
