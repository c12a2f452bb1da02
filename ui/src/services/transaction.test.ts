import { describe, expect, it } from 'vitest'
import { oneTransaction } from './transaction'
import { fieldUpdate, repeatedTodosOnDate, repeatItemsRemoval, todoRemoval } from './todoStatements'

describe('oneTransaction', () => {
  it.each([
    ['no statement', [], null],
    ['one statement, sent as it is', [todoRemoval('a')], { query: 'DELETE FROM todos WHERE id=$1', values: ['a'] }],
    [
      'several, each numbered after the values before it',
      [todoRemoval('a'), repeatItemsRemoval('a'), fieldUpdate('todo_repeat_items', 'deleted', true, 'r')],
      {
        query:
          'BEGIN IMMEDIATE; DELETE FROM todos WHERE id=$1; DELETE FROM todo_repeat_items WHERE todo_id=$2; ' +
          'UPDATE todo_repeat_items SET deleted = $3 WHERE id = $4; COMMIT',
        values: ['a', 'a', 1, 'r'],
      },
    ],
  ])('%s', (_, statements, expected) => expect(oneTransaction(statements)).toEqual(expected))

  it('renumbers every placeholder of a statement, repeated ones and those beyond nine included', () => {
    const first = { query: 'SELECT $1, $2, $3, $4, $5, $6, $7, $8, $9, $10', values: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10] }
    const occurring = repeatedTodosOnDate('SELECT * FROM todos WHERE', 2, 16, 20260117, false)
    const joined = oneTransaction([first, occurring])!
    expect(joined.query).toContain("repeat_days LIKE '%,' || $11 || ',%'")
    expect(joined.query).toContain('repeat_end_date >= $13')
    expect(joined.query).toContain('repeat_start_date <= $14')
    expect(joined.values).toEqual([...first.values, '2', '16', 20260117, 20260117])
  })
})
