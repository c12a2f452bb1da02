// The host's SQL commands on a database named by its URL ("sqlite:pell.db").
import { invoke } from './ipc'

export type BindValue = string | number | null

export type Row = Record<string, unknown>

// [rows affected, last inserted row id].
export function sqlExecute(db: string, query: string, values: BindValue[]): Promise<[number, number]> {
  return invoke<[number, number]>('plugin:sql|execute', { db, query, values })
}

export function sqlSelect<T = Row>(db: string, query: string, values: BindValue[]): Promise<T[]> {
  return invoke<T[]>('plugin:sql|select', { db, query, values })
}

// Closes the database and opens its file in dir (the host's default without one).
export function sqlReload(db: string, dir?: string): Promise<string> {
  const args: Record<string, unknown> = { db }
  if (dir !== undefined) args.dir = dir
  return invoke<string>('plugin:sql|reload', args)
}
