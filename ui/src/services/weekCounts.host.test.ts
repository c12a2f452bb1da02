// @vitest-environment node
// The week strip's counts on the real SQL service: plain, completed and sub-to-dos,
// daily, weekly and monthly repeats within their ranges, stored occurrences that are
// completed, deleted or open, a repeating sub-to-do; all from a few reads side by
// side. Runs when the run has a SQL bridge (test-support/README.md).
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { setTransport } from '@/platform'
import { dbService } from '@/services/dbService'
import { todoService } from '@/services/todoService'
import { bridgeTransport } from '../../test-support/sqlBridge'

const MONDAY = 20240304
const SUNDAY = 20240310

const commands: string[] = []

async function todo(id: string, fields: Record<string, unknown>): Promise<void> {
  const row = { id, title: id, completed: 0, date: MONDAY, sort_order: 1, ...fields }
  const names = Object.keys(row)
  await dbService.db.execute(
    `INSERT INTO todos (${names.join(', ')}) VALUES (${names.map((_, i) => `$${i + 1}`).join(', ')})`,
    Object.values(row) as Array<string | number | null>,
  )
}

async function occurrence(todoId: string, date: number, completed: number, deleted: number): Promise<void> {
  await dbService.db.execute(
    'INSERT INTO todo_repeat_items (id, todo_id, title, completed, date, sort_order, deleted) VALUES ($1, $2, $3, $4, $5, 1, $6)',
    [`${todoId}-${date}`, todoId, todoId, completed, date, deleted],
  )
}

describe('week counts on the real SQL service', () => {
  beforeAll(() => {
    vi.stubGlobal('window', { __PELL_WINDOW__: { label: 'main' } })
    const transport = bridgeTransport()
    setTransport((identifier, args) => {
      commands.push(identifier)
      return transport(identifier, args)
    })
  })
  beforeEach(async () => {
    for (const table of ['todos', 'todo_repeat_items']) await dbService.db.execute(`DELETE FROM ${table}`)
    commands.length = 0
  })

  it('counts each day of the week as a read per day and per repeating to-do would', async () => {
    await todo('open-1', {})
    await todo('open-2', {})
    await todo('done', { completed: 1 })
    await todo('parent', { date: MONDAY + 1 })
    await todo('child', { date: MONDAY + 1, parent_id: 'parent' })
    await todo('daily', { repeat: 'daily', repeat_start_date: MONDAY + 2 })
    await occurrence('daily', MONDAY + 3, 1, 0)
    await occurrence('daily', MONDAY + 4, 0, 1)
    await occurrence('daily', MONDAY + 5, 0, 0)
    await todo('mon-fri', { repeat: 'weekly', repeat_days: ',0,4,', repeat_end_date: MONDAY + 4 })
    await todo('tenth', { repeat: 'monthly', repeat_days: ',9,' })
    await todo('ended', { repeat: 'weekly', repeat_days: ',0,1,2,3,4,5,6,', repeat_end_date: 20240301 })
    await todo('repeating-child', { repeat: 'daily', parent_id: 'tenth' })
    commands.length = 0

    const counts = await todoService.countUncompletedTodosByDateRange(MONDAY, SUNDAY)

    expect(counts).toEqual([
      { date: 20240304, count: 4 },
      { date: 20240305, count: 3 },
      { date: 20240306, count: 2 },
      { date: 20240307, count: 1 },
      { date: 20240308, count: 2 },
      { date: 20240309, count: 2 },
      { date: 20240310, count: 3 },
    ])
    expect(commands.filter((command) => command === 'plugin:sql|select').length).toBeLessThanOrEqual(3)
  })

  it('gives every day 0 for an empty week', async () => {
    const counts = await todoService.countUncompletedTodosByDateRange(MONDAY, SUNDAY)
    expect(counts.map((row) => row.count)).toEqual([0, 0, 0, 0, 0, 0, 0])
  })
})
