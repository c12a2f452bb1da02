// Every settings key with what readers use when the key has no row.
// Switches hold "true" / "false"; "on by default" counts every value but "false",
// "off by default" counts only "true".

export type SwitchText = 'true' | 'false'

export type SettingKind = 'onByDefault' | 'offByDefault' | 'value'

// A key of the table: how readers treat it, and what it holds (`Value`, which
// the settings object's type is made from).
export interface SettingKey<Kind extends SettingKind = SettingKind, Value = unknown> {
  kind: Kind
  // What readers use for a missing key (undefined: none).
  missing?: Value
}

const on: SettingKey<'onByDefault', SwitchText> = { kind: 'onByDefault', missing: 'true' }
const off: SettingKey<'offByDefault', SwitchText> = { kind: 'offByDefault', missing: 'false' }
// A key holding text; `value<V>` one holding V (one of a closed set of texts, a list).
const text = (missing?: string): SettingKey<'value', string> => ({ kind: 'value', missing })
const value = <Value>(missing: Value): SettingKey<'value', Value> => ({ kind: 'value', missing })

export const settingKeys = {
  mode: value<'dark' | 'light'>('light'),
  postponeAuto: off,
  notificationSound: text('Default'),
  alwaysOnTop: off,
  minCompatibleVersion: text('0.0.0'),
  guideCompleted: off,
  'mainWindow.clickTitleAction': value<'edit' | 'complete'>('edit'),
  'mainWindow.completedToBottom': on,
  'mainWindow.uncompletedToTop': on,
  'mainWindow.orderByColor': off,
  'mainWindow.menuIcon': value<'emoji' | 'simple'>('emoji'),
  'shortcuts.mainWindow': text(),
  'shortcuts.addTodo': text(),
  'shortcuts.miniWindow': text(),
  'miniWindow.enable': off,
  'miniWindow.alwaysOnBottom': off,
  'miniWindow.onlyUncompleted': off,
  'miniWindow.opacity': text('80'),
  'overviewWindow.alwaysOnBottom': off,
  'overviewWindow.autoHideFrame': off,
  'overviewWindow.opacity': text('100'),
  'sync.protocol': value<'disabled' | 'webdav'>('disabled'),
  'sync.url': text(),
  'sync.username': text(),
  'sync.password': text(),
  'sync.interval': text('-1'),
  'countdown.enable': off,
  'countdown.title': text('下班'),
  'countdown.repeat': value<'daily' | 'weekly' | 'monthly'>('daily'),
  'countdown.time': text('18:00'),
  'countdown.repeatWeekDays': value<string[]>([]),
  'countdown.repeatMonthDays': value<string[]>([]),
  'tomatoClock.initialTime': value<number | string>(1500),
} satisfies Record<string, SettingKey>

type Table = typeof settingKeys
type ValueOf<Entry> = Entry extends SettingKey<SettingKind, infer Value> ? Value : never
type TopKey = Exclude<keyof Table, `${string}.${string}`>
type Group = keyof Table extends infer Key ? (Key extends `${infer Name}.${string}` ? Name : never) : never
type GroupOf<Name extends string> = {
  [Key in keyof Table as Key extends `${Name}.${infer Member}` ? Member : never]?: ValueOf<Table[Key]>
}

// The settings object, made from the table ("a.b" is {a: {b}}): a key is in
// both or in neither, and holds what its entry says.
export type Setting = { [Key in TopKey]?: ValueOf<Table[Key]> } & { [Name in Group]?: GroupOf<Name> }

export type SettingKeyName = keyof typeof settingKeys

// The keys that hold a switch ("true" / "false").
export type SwitchKeyName = {
  [K in SettingKeyName]: (typeof settingKeys)[K]['kind'] extends 'value' ? never : K
}[SettingKeyName]

function lookup(setting: Setting, key: string): unknown {
  let node: unknown = setting
  for (const segment of key.split('.')) {
    if (typeof node !== 'object' || node === null) return undefined
    node = (node as Record<string, unknown>)[segment]
  }
  return node
}

// The stored value, or the key's missing value.
export function settingValue<T = string>(setting: Setting, key: SettingKeyName): T {
  const stored = lookup(setting, key)
  return (stored === undefined || stored === null ? settingKeys[key].missing : stored) as T
}

// What readers use for a key that has no row.
export function settingDefault<T = string>(key: SettingKeyName): T {
  return settingKeys[key].missing as T
}

// A percentage setting (an opacity) as a whole number from 0 to 100; text that
// is no number counts as the key's default.
export function settingPercent(setting: Setting, key: 'miniWindow.opacity' | 'overviewWindow.opacity'): number {
  const value = parseInt(settingValue(setting, key), 10)
  return Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : parseInt(settingDefault(key), 10)
}

// A switch read by its key's rule.
export function isSettingOn(setting: Setting, key: SwitchKeyName): boolean {
  const stored = lookup(setting, key)
  const entry: SettingKey = settingKeys[key]
  if (entry.kind === 'onByDefault') return stored !== 'false'
  return stored === 'true'
}

// The partial settings object that writes one key: "a.b" and v give {a: {b: v}}.
export function settingPatch(key: SettingKeyName, stored: unknown): Setting {
  const segments = key.split('.')
  let patch: unknown = stored
  for (const segment of segments.reverse()) patch = { [segment]: patch }
  return patch as Setting
}

// How a switch is stored.
export const switchText = (on: boolean): SwitchText => (on ? 'true' : 'false')
