// Every settings key with what readers use when the key has no row.
// Switches hold "true" / "false"; "on by default" counts every value but "false",
// "off by default" counts only "true".

export type SwitchText = 'true' | 'false'

export interface Setting {
  mode?: 'dark' | 'light' | string
  postponeAuto?: SwitchText
  notificationSound?: string
  alwaysOnTop?: SwitchText
  minCompatibleVersion?: string
  guideCompleted?: string
  mainWindow?: {
    clickTitleAction?: 'edit' | 'complete' | string
    completedToBottom?: SwitchText
    uncompletedToTop?: SwitchText
    orderByColor?: SwitchText
    menuIcon?: 'emoji' | 'simple' | string
  }
  shortcuts?: {
    mainWindow?: string
    addTodo?: string
    miniWindow?: string
  }
  miniWindow?: {
    enable?: SwitchText
    alwaysOnBottom?: SwitchText
    onlyUncompleted?: SwitchText
    opacity?: string
  }
  overviewWindow?: {
    alwaysOnBottom?: SwitchText
    autoHideFrame?: SwitchText
    opacity?: string
  }
  sync?: {
    protocol?: 'disabled' | 'webdav' | string
    url?: string
    username?: string
    password?: string
    interval?: string
  }
  countdown?: {
    enable?: SwitchText
    title?: string
    repeat?: 'daily' | 'weekly' | 'monthly' | string
    time?: string
    repeatWeekDays?: string[]
    repeatMonthDays?: string[]
  }
  tomatoClock?: {
    initialTime?: number | string
  }
}

export type SettingKind = 'onByDefault' | 'offByDefault' | 'value'

export interface SettingKey {
  kind: SettingKind
  // What readers use for a missing key (undefined: none).
  missing?: unknown
}

const on = { kind: 'onByDefault', missing: 'true' } as const satisfies SettingKey
const off = { kind: 'offByDefault', missing: 'false' } as const satisfies SettingKey
const value = (missing?: unknown) => ({ kind: 'value', missing }) as const satisfies SettingKey

export const settingKeys = {
  mode: value('light'),
  postponeAuto: off,
  notificationSound: value('Default'),
  alwaysOnTop: off,
  minCompatibleVersion: value('0.0.0'),
  guideCompleted: off,
  'mainWindow.clickTitleAction': value('edit'),
  'mainWindow.completedToBottom': on,
  'mainWindow.uncompletedToTop': on,
  'mainWindow.orderByColor': off,
  'mainWindow.menuIcon': value('emoji'),
  'shortcuts.mainWindow': value(),
  'shortcuts.addTodo': value(),
  'shortcuts.miniWindow': value(),
  'miniWindow.enable': off,
  'miniWindow.alwaysOnBottom': off,
  'miniWindow.onlyUncompleted': off,
  'miniWindow.opacity': value('80'),
  'overviewWindow.alwaysOnBottom': off,
  'overviewWindow.autoHideFrame': off,
  'overviewWindow.opacity': value('100'),
  'sync.protocol': value('disabled'),
  'sync.url': value(),
  'sync.username': value(),
  'sync.password': value(),
  'sync.interval': value('-1'),
  'countdown.enable': off,
  'countdown.title': value('下班'),
  'countdown.repeat': value('daily'),
  'countdown.time': value('18:00'),
  'countdown.repeatWeekDays': value([]),
  'countdown.repeatMonthDays': value([]),
  'tomatoClock.initialTime': value(1500),
} satisfies Record<string, SettingKey>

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
