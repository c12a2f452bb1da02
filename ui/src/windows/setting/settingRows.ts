// The rows of the settings window's four tabs, in the order shown, with the
// control of each and the condition under which it shows.
import { NOTIFICATION_SOUNDS } from '@/services/notification'
import { settingValue, type Setting, type SettingKeyName, type SwitchKeyName } from '@/utils/settingKeys'

export type SettingTab = 'base' | 'main' | 'mini' | 'sync'

export const SETTING_TABS: Array<{ key: SettingTab; label: string }> = [
  { key: 'base', label: '基础' },
  { key: 'main', label: '主窗' },
  { key: 'mini', label: '浮窗' },
  { key: 'sync', label: '同步' },
]

export interface Choice {
  label: string
  value: string
}

export type ShortcutKeyName = 'shortcuts.mainWindow' | 'shortcuts.addTodo' | 'shortcuts.miniWindow'

export type RowControl =
  | { kind: 'mode' }
  | { kind: 'switch'; key: SwitchKeyName }
  | { kind: 'select'; key: SettingKeyName; choices: Choice[] }
  | { kind: 'slider'; key: SettingKeyName }
  | { kind: 'text'; key: 'sync.url' | 'sync.username' | 'sync.password'; masked?: boolean }
  | { kind: 'shortcut'; key: ShortcutKeyName; name: string }
  | { kind: 'autostart' }
  | { kind: 'dataDir' }
  | { kind: 'update' }
  | { kind: 'sync' }
  | { kind: 'share' }

export interface SettingRow {
  id: string
  tab: SettingTab
  label: string
  control: RowControl
  shown?: (setting: Setting) => boolean
}

const same = (values: string[]): Choice[] => values.map((value) => ({ label: value, value }))
// Choices written as [label, value] pairs.
const labelled = (pairs: Array<[string, string]>): Choice[] => pairs.map(([label, value]) => ({ label, value }))
const editOnClick = (setting: Setting) => settingValue(setting, 'mainWindow.clickTitleAction') === 'edit'
const webdav = (setting: Setting) => settingValue(setting, 'sync.protocol') === 'webdav'

const row = (tab: SettingTab, id: string, label: string, control: RowControl, shown?: SettingRow['shown']) =>
  ({ id, tab, label, control, shown }) satisfies SettingRow
const toggle = (key: SwitchKeyName): RowControl => ({ kind: 'switch', key })
const select = (key: SettingKeyName, choices: Choice[]): RowControl => ({ kind: 'select', key, choices })
const shortcut = (key: ShortcutKeyName, name: string): RowControl => ({ kind: 'shortcut', key, name })

export const SETTING_ROWS: SettingRow[] = [
  row('base', 'mode', '暗黑模式', { kind: 'mode' }),
  row('base', 'postponeAuto', '自动延期', toggle('postponeAuto')),
  row('base', 'autostart', '开机自启', { kind: 'autostart' }),
  row('base', 'notificationSound', '提醒声音', select('notificationSound', same(NOTIFICATION_SOUNDS))),
  row('base', 'dataDir', '数据目录', { kind: 'dataDir' }),
  row('base', 'update', '检查更新', { kind: 'update' }),
  row('main', 'clickTitleAction', '单击标题', select('mainWindow.clickTitleAction', labelled([['进行编辑', 'edit'], ['设为完成', 'complete']]))),
  row('main', 'completedToBottom', '已完成自动置底', toggle('mainWindow.completedToBottom'), editOnClick),
  row('main', 'uncompletedToTop', '未完成自动置顶', toggle('mainWindow.uncompletedToTop'), editOnClick),
  row('main', 'orderByColor', '按颜色排序', toggle('mainWindow.orderByColor')),
  row('main', 'menuIcon', '主菜单图标', select('mainWindow.menuIcon', labelled([['笑脸', 'emoji'], ['极简', 'simple']]))),
  row('main', 'mainWindowShortcut', '主窗快捷键', shortcut('shortcuts.mainWindow', '主窗')),
  row('main', 'addTodoShortcut', '添加待办快捷键', shortcut('shortcuts.addTodo', '添加待办')),
  row('mini', 'miniEnable', '开启浮窗', toggle('miniWindow.enable')),
  row('mini', 'miniAlwaysOnBottom', '浮窗置底', toggle('miniWindow.alwaysOnBottom')),
  row('mini', 'miniOnlyUncompleted', '仅显示未完成', toggle('miniWindow.onlyUncompleted')),
  row('mini', 'miniOpacity', '浮窗透明度', { kind: 'slider', key: 'miniWindow.opacity' }),
  row('mini', 'miniWindowShortcut', '浮窗快捷键', shortcut('shortcuts.miniWindow', '浮窗')),
  row('sync', 'syncProtocol', '同步方式', select('sync.protocol', labelled([['不同步', 'disabled'], ['WebDAV', 'webdav']]))),
  row('sync', 'syncUrl', '服务器地址', { kind: 'text', key: 'sync.url' }, webdav),
  row('sync', 'syncUsername', '账号', { kind: 'text', key: 'sync.username' }, webdav),
  row('sync', 'syncPassword', '密码', { kind: 'text', key: 'sync.password', masked: true }, webdav),
  row(
    'sync',
    'syncInterval',
    '检查频率',
    select('sync.interval', labelled([['仅启动时检查', '-1'], ['30秒', '30'], ['1分钟', '60'], ['5分钟', '300']])),
    webdav,
  ),
  row('sync', 'syncNow', '同步', { kind: 'sync' }, webdav),
  row('sync', 'share', '分享', { kind: 'share' }, webdav),
]

// The rows of a tab that show for these settings, in order.
export function shownRows(tab: SettingTab, setting: Setting): SettingRow[] {
  return SETTING_ROWS.filter((row) => row.tab === tab && (row.shown?.(setting) ?? true))
}
