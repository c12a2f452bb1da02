// What a failed save means for the user: the disk is full, another program
// holds the database, the folder is read-only, or the data folder is gone.
// Anything else is no storage failure and is reported as it is. The host
// knows the kind (host/sql/storage_failure.h) but answers with the failure's
// text alone, which stays as SQLite and the system give it, so the kind is read
// back out of it here; test-support/storageFailureCases.json holds this reading
// and the host's kinds to one table.
export type StorageFailureKind = 'disk-full' | 'in-use' | 'read-only' | 'gone'

export interface StorageFailure {
  kind: StorageFailureKind
  // The data folder that is gone, as the host names it.
  folder?: string
}

const CODE = /error returned from database: \(code: (\d+)\)/
const GONE = 'the database file is gone from its folder: '
const POOL_TIMED_OUT = 'pool timed out while waiting for an open connection'

// By SQLite's primary result code, the low byte of the extended one.
const BY_CODE: Record<number, StorageFailureKind> = { 5: 'in-use', 6: 'in-use', 8: 'read-only', 13: 'disk-full' }

export function storageFailureOf(error: unknown): StorageFailure | null {
  const text = String(error)
  const gone = text.indexOf(GONE)
  if (gone !== -1) return { kind: 'gone', folder: text.slice(gone + GONE.length) }
  const code = CODE.exec(text)
  if (code) {
    const kind = BY_CODE[Number(code[1]) & 0xff]
    return kind ? { kind } : null
  }
  if (text.includes(POOL_TIMED_OUT)) return { kind: 'in-use' }
  return null
}

const REASONS: Record<StorageFailureKind, (folder?: string) => string> = {
  'disk-full': () => '数据文件夹所在的磁盘已满，请释放磁盘空间后再保存',
  'in-use': () => '数据库正被其他程序占用，请关闭该程序后再保存',
  'read-only': () => '数据文件夹是只读的，无法写入',
  gone: (folder) => `数据文件夹${folder ? ` ${folder} ` : ''}已不存在（已被删除、改名或所在的磁盘已移除）`,
}

export function storageFailureMessage(failure: StorageFailure): string {
  return `保存失败：${REASONS[failure.kind](failure.folder)}。未保存的修改已标出。`
}
