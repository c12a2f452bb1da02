import { describe, expect, it } from 'vitest'
import { convertToKeyValuePairs, convertToSetting, getArrayKeys } from './settingService'
import { isSettingOn, settingValue } from '@/utils/settingKeys'

describe('convertToKeyValuePairs', () => {
  it.each([
    ['empty', {}, []],
    ['top level', { mode: 'dark' }, [['mode', 'dark']]],
    ['group', { mainWindow: { menuIcon: 'simple' } }, [['mainWindow.menuIcon', 'simple']]],
    [
      'list and siblings in property order',
      { countdown: { enable: 'true', repeatWeekDays: ['0', '4'], time: '18:00' } },
      [
        ['countdown.enable', 'true'],
        ['countdown.repeatWeekDays.0', '0'],
        ['countdown.repeatWeekDays.1', '4'],
        ['countdown.time', '18:00'],
      ],
    ],
    ['empty list writes nothing', { countdown: { repeatWeekDays: [] } }, []],
    [
      'objects inside a list',
      { list: [{ a: '1' }, 'x', null] },
      [
        ['list.0.a', '1'],
        ['list.1', 'x'],
        ['list.2', null],
      ],
    ],
    [
      'null, absent and numbers stay leaves',
      { a: null, b: undefined, tomatoClock: { initialTime: 1500 } },
      [
        ['a', null],
        ['b', undefined],
        ['tomatoClock.initialTime', 1500],
      ],
    ],
    ['prefix', { x: '1' }, [['p.x', '1']]],
  ])('%s', (name, object, expected) => {
    expect(convertToKeyValuePairs(object as Record<string, unknown>, name === 'prefix' ? 'p' : '')).toEqual(expected)
  })
})

describe('getArrayKeys', () => {
  it.each([
    ['no lists', { mode: 'dark', mainWindow: { menuIcon: 'emoji' } }, []],
    ['nested list', { countdown: { enable: 'true', repeatWeekDays: [], repeatMonthDays: ['1'] } }, [
      'countdown.repeatWeekDays',
      'countdown.repeatMonthDays',
    ]],
    ['falsy values are skipped', { a: '', b: 0, c: null, d: undefined, e: { f: [] } }, ['e.f']],
    ['list elements are not walked', { l: [['x'], { y: [] }] }, ['l']],
    ['top-level list', { list: [] }, ['list']],
  ])('%s', (_name, object, expected) => {
    expect(getArrayKeys(object as Record<string, unknown>)).toEqual(expected)
  })

  it('puts the prefix in front', () => {
    expect(getArrayKeys({ days: [] }, 'countdown')).toEqual(['countdown.days'])
  })
})

describe('convertToSetting', () => {
  it('builds groups and lists', () => {
    expect(
      convertToSetting([
        { key: 'countdown.enable', value: 'true' },
        { key: 'countdown.repeatWeekDays.0', value: '4' },
        { key: 'mode', value: 'dark' },
      ]),
    ).toEqual({ countdown: { enable: 'true', repeatWeekDays: ['4'] }, mode: 'dark' })
  })

  it('leaves a hole in a list with a missing element', () => {
    const setting = convertToSetting([
      { key: 'countdown.repeatMonthDays.0', value: '1' },
      { key: 'countdown.repeatMonthDays.2', value: '3' },
    ])
    const days = setting.countdown!.repeatMonthDays!
    expect(days.length).toBe(3)
    expect(days[0]).toBe('1')
    expect(1 in days).toBe(false)
    expect(days[2]).toBe('3')
  })

  it('keeps values as stored, a later row replacing an earlier leaf', () => {
    expect(
      convertToSetting([
        { key: 'tomatoClock.initialTime', value: '1500.0' },
        { key: 'a.b', value: '1' },
        { key: 'a.b', value: '2' },
      ]),
    ).toEqual({ tomatoClock: { initialTime: '1500.0' }, a: { b: '2' } })
  })

  it('round-trips what convertToKeyValuePairs writes', () => {
    const setting = {
      mode: 'light',
      mainWindow: { completedToBottom: 'false' },
      countdown: { repeatWeekDays: ['0', '6'], title: '下班' },
    }
    const rows = convertToKeyValuePairs(setting).map(([key, value]) => ({ key, value }))
    expect(convertToSetting(rows)).toEqual(setting)
  })
})

describe('settings defaults', () => {
  it('gives the missing values on a fresh database', () => {
    expect(settingValue({}, 'mode')).toBe('light')
    expect(settingValue({}, 'notificationSound')).toBe('Default')
    expect(settingValue({}, 'countdown.title')).toBe('下班')
    expect(settingValue({}, 'sync.interval')).toBe('-1')
    expect(settingValue({}, 'tomatoClock.initialTime')).toBe(1500)
    expect(settingValue({}, 'shortcuts.mainWindow')).toBeUndefined()
  })

  it.each([
    ['mainWindow.completedToBottom', undefined, true],
    ['mainWindow.completedToBottom', 'false', false],
    ['mainWindow.completedToBottom', 'yes', true],
    ['postponeAuto', undefined, false],
    ['postponeAuto', 'yes', false],
    ['postponeAuto', 'true', true],
  ] as const)('%s = %s reads %s', (key, stored, expected) => {
    const [group, name] = key.includes('.') ? key.split('.') : [undefined, key]
    const setting = stored === undefined ? {} : group ? { [group]: { [name]: stored } } : { [name]: stored }
    expect(isSettingOn(setting, key)).toBe(expected)
  })
})
