// The nested settings object stored as one `settings` row per leaf, keyed by its
// dotted path (list elements by their index).
import { dbService, type BindValue } from './dbService'
import type { Setting } from '@/utils/settingKeys'
import type { Statement } from './todoStatements'
import { oneTransaction } from './transaction'

type Plain = Record<string, unknown>

export type KeyValuePair = [string, unknown]

function isObject(value: unknown): value is Plain {
  return typeof value === 'object' && value !== null
}

function join(prefix: string, key: string | number): string {
  return prefix === '' ? String(key) : `${prefix}.${key}`
}

export function convertToKeyValuePairs(object: Plain, prefix = ''): KeyValuePair[] {
  const pairs: KeyValuePair[] = []
  for (const [property, value] of Object.entries(object)) {
    const key = join(prefix, property)
    if (Array.isArray(value)) {
      value.forEach((element, index) => {
        const elementKey = join(key, index)
        if (isObject(element)) pairs.push(...convertToKeyValuePairs(element, elementKey))
        else pairs.push([elementKey, element])
      })
    } else if (isObject(value)) {
      pairs.push(...convertToKeyValuePairs(value, key))
    } else {
      pairs.push([key, value])
    }
  }
  return pairs
}

// The keys of the lists in the object: a list is replaced whole when saved.
export function getArrayKeys(object: Plain, prefix = ''): string[] {
  const keys: string[] = []
  for (const [property, value] of Object.entries(object)) {
    if (!value) continue
    const key = join(prefix, property)
    if (Array.isArray(value)) keys.push(key)
    else if (isObject(value)) keys.push(...getArrayKeys(value, key))
  }
  return keys
}

export interface SettingRow {
  key: string
  value: unknown
}

export function convertToSetting(rows: SettingRow[]): Setting {
  const root: Plain = {}
  for (const { key, value } of rows) {
    const segments = key.split('.')
    let container: Record<string, unknown> = root
    segments.forEach((segment, i) => {
      if (i === segments.length - 1) {
        container[segment] = value
        return
      }
      if (!container[segment]) container[segment] = /^\d+$/.test(segments[i + 1]) ? [] : {}
      container = container[segment] as Record<string, unknown>
    })
  }
  return root as Setting
}

// Values reach the table as text, numbers or NULL.
function bindable(value: unknown): BindValue {
  if (value === undefined || value === null) return null
  if (typeof value === 'number' || typeof value === 'string') return value
  return String(value)
}

// A save in one transaction: the lists it names are emptied and the leaves
// written together, so a save cut short (a failing row, the program killed)
// leaves the settings as they were, never a list half replaced. Null when there
// is nothing to write.
function settingsSave(partial: Plain, now: number): Statement | null {
  const statements: Statement[] = getArrayKeys(partial).map((key) => ({
    query: "DELETE FROM settings WHERE key LIKE $1 || '%'",
    values: [key],
  }))
  const pairs = convertToKeyValuePairs(partial)
  if (pairs.length > 0) {
    const values: BindValue[] = [now]
    const placeholder = (value: BindValue) => `$${values.push(value)}`
    const rows = pairs.map(([key, value]) => `(${placeholder(key)}, ${placeholder(bindable(value))}, $1)`)
    statements.push({ query: `INSERT OR REPLACE INTO settings (key, value, updated_date) VALUES ${rows.join(', ')}`, values })
  }
  return oneTransaction(statements)
}

export class SettingService {
  async saveSetting(partial: Plain): Promise<void> {
    const statement = settingsSave(partial, Date.now())
    if (statement) await dbService.db.execute(statement.query, statement.values)
  }

  async getSetting(): Promise<Setting> {
    return convertToSetting(await dbService.db.select<SettingRow>('SELECT * FROM settings'))
  }
}

export const settingService = new SettingService()
