// A change of several statements sent as one text in one transaction, so that it
// stands whole or not at all: the host rolls back a text whose statement fails,
// and a program killed meanwhile leaves the last commit.
import { dbService, type BindValue } from './dbService'
import type { Statement } from './todoStatements'

// Each statement's "$n" is renumbered to follow the values of the statements
// before it. The texts are the program's own and hold no "$" in a literal.
export function oneTransaction(statements: readonly Statement[]): Statement | null {
  if (statements.length === 0) return null
  if (statements.length === 1) return statements[0]
  const values: BindValue[] = []
  const parts = ['BEGIN IMMEDIATE']
  for (const statement of statements) {
    const offset = values.length
    parts.push(statement.query.replace(/\$(\d+)/g, (_, n: string) => `$${Number(n) + offset}`))
    values.push(...statement.values)
  }
  parts.push('COMMIT')
  return { query: parts.join('; '), values }
}

// Nothing is sent for no statements.
export async function writeTogether(statements: readonly Statement[]): Promise<void> {
  const statement = oneTransaction(statements)
  if (statement) await dbService.db.execute(statement.query, statement.values)
}
