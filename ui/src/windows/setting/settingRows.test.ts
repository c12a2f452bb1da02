import { describe, expect, it } from 'vitest'
import type { Setting } from '@/utils/settingKeys'
import { SETTING_ROWS, shownRows, type SettingTab } from './settingRows'

const labels = (tab: SettingTab, setting: Setting) => shownRows(tab, setting).map((row) => row.label)

describe('shownRows', () => {
  it.each<[SettingTab, Setting, string[]]>([
    ['base', {}, ['暗黑模式', '自动延期', '开机自启', '提醒声音', '数据目录', '检查更新']],
    [
      'main',
      {},
      ['单击标题', '已完成自动置底', '未完成自动置顶', '按颜色排序', '主菜单图标', '主窗快捷键', '添加待办快捷键'],
    ],
    [
      'main',
      { mainWindow: { clickTitleAction: 'edit' } },
      ['单击标题', '已完成自动置底', '未完成自动置顶', '按颜色排序', '主菜单图标', '主窗快捷键', '添加待办快捷键'],
    ],
    [
      'main',
      { mainWindow: { clickTitleAction: 'complete', completedToBottom: 'false' } },
      ['单击标题', '按颜色排序', '主菜单图标', '主窗快捷键', '添加待办快捷键'],
    ],
    ['mini', {}, ['开启浮窗', '浮窗置底', '仅显示未完成', '浮窗透明度', '浮窗快捷键']],
    ['sync', {}, ['同步方式']],
    ['sync', { sync: { protocol: 'disabled', url: 'http://x' } }, ['同步方式']],
    ['sync', { sync: { protocol: 'webdav' } }, ['同步方式', '服务器地址', '账号', '密码', '检查频率', '同步', '分享']],
  ])('tab %s with %j', (tab, setting, expected) => expect(labels(tab, setting)).toEqual(expected))
})

describe('the sound choices', () => {
  it('are the 25 sounds, labelled by their values, Default first', () => {
    const control = SETTING_ROWS.find((row) => row.id === 'notificationSound')?.control
    const SOUND_CHOICES = control?.kind === 'select' ? control.choices : []
    expect(SOUND_CHOICES).toHaveLength(25)
    expect(SOUND_CHOICES[0]).toEqual({ label: 'Default', value: 'Default' })
    expect(SOUND_CHOICES.map((c) => c.value)).toContain('Alarm10')
    expect(SOUND_CHOICES.map((c) => c.value)).toContain('Call10')
  })
})
