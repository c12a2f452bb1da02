// The page's one road to `pell.db`: statements go to the host's SQL commands;
// every changing statement is announced to all windows as `db-executed`.
import { emit, sqlExecute, sqlReload, sqlSelect, type BindValue, type Row } from '@/platform'
import { DB_EXECUTED, DB_RELOADED } from '@/events'
import { serialQueue, type SerialQueue } from '@/lib/serialQueue'
import { noteSaved, reportStorageFailure } from './saveNotice'
import { settingsStore } from './settingsStore'
import { storageFailureOf } from './storageFailure'

export const DB_URL = 'sqlite:pell.db'

export type { BindValue, Row }

export interface QueryResult {
  lastInsertId: number
  rowsAffected: number
}

// Changing statements of one page run one after another, in the order they were
// issued: the host runs every command as a task of its own on a pool of
// connections, so two saves sent back to back (one per key press) could
// otherwise commit in either order and an older value would win.
//
// A write that fails for a reason of the machine (storageFailure.ts) fails the
// writes queued behind it at once, with its own failure: they could not be
// stored either, and each would otherwise wait out the host's busy time-out in
// turn (an add followed by a title typed key by key, against another
// program's lock, failed only after one time-out per key). Writes issued after
// the failure go to the host again.
interface WriteQueue {
  run: SerialQueue
  issued: number
  failed?: { error: unknown; upTo: number }
}

const writeQueues = new Map<string, WriteQueue>()

function inWriteOrder<T>(url: string, run: () => Promise<T>): Promise<T> {
  let queue = writeQueues.get(url)
  if (!queue) writeQueues.set(url, (queue = { run: serialQueue(), issued: 0 }))
  const writes = queue
  const number = ++writes.issued
  return writes.run(async () => {
    if (writes.failed && number <= writes.failed.upTo) throw writes.failed.error
    try {
      return await run()
    } catch (error) {
      if (storageFailureOf(error)) writes.failed = { error, upTo: writes.issued }
      throw error
    }
  })
}

export class SqlHandle {
  constructor(readonly url: string) {}

  // Only names the database: the host opened it at start.
  static get(url: string): SqlHandle {
    return new SqlHandle(url)
  }

  static async reload(url: string, dir?: string): Promise<SqlHandle> {
    return new SqlHandle(await sqlReload(url, dir))
  }

  async execute(query: string, values: BindValue[] = []): Promise<QueryResult> {
    const [rowsAffected, lastInsertId] = await inWriteOrder(this.url, () => sqlExecute(this.url, query, values))
    return { lastInsertId, rowsAffected }
  }

  select<T = Row>(query: string, values: BindValue[] = []): Promise<T[]> {
    return sqlSelect<T>(this.url, query, values)
  }
}

export { DB_EXECUTED, DB_RELOADED }

// Case-sensitive on purpose: only the upper-case keyword marks housekeeping.
export function isAnnouncedStatement(query: string | undefined): boolean {
  return !(query ?? '').startsWith('PRAGMA')
}

export class DbService {
  readonly db: SqlHandle

  constructor(url: string = DB_URL) {
    const handle = SqlHandle.get(url)
    const execute = handle.execute.bind(handle)
    // A changing statement that fails for a reason of the machine is told to
    // the user once (saveNotice.ts); the next one that succeeds ends the message.
    handle.execute = async (query: string, values?: BindValue[]) => {
      const announced = isAnnouncedStatement(query)
      let result: QueryResult
      try {
        result = await execute(query, values)
      } catch (error) {
        if (announced) reportStorageFailure(error)
        throw error
      }
      if (announced) {
        noteSaved()
        await emit(DB_EXECUTED)
      }
      return result
    }
    this.db = handle
  }

  async reloadDb(dir?: string): Promise<void> {
    await SqlHandle.reload(this.db.url, dir)
  }

  async flushDb(): Promise<void> {
    await this.db.execute('PRAGMA wal_checkpoint(FULL)')
  }
}

export const dbService = new DbService()

export async function reloadDatabase(dir?: string): Promise<void> {
  const target = dir ?? (await settingsStore.get<string>('dataDir'))
  await dbService.reloadDb(target ?? undefined)
  await emit(DB_RELOADED)
}

export function flushDatabase(): Promise<void> {
  return dbService.flushDb()
}
