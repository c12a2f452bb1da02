import { describe, expect, it } from 'vitest'
import { settingPercent, type Setting } from './settingKeys'

describe('settingPercent', () => {
  it.each<[string, Setting, number]>([
    ['no row: the mini window default', {}, 80],
    ['a stored value', { miniWindow: { opacity: '35' } }, 35],
    ['above 100', { miniWindow: { opacity: '140' } }, 100],
    ['below 0', { miniWindow: { opacity: '-5' } }, 0],
    ['empty text', { miniWindow: { opacity: '' } }, 80],
    ['no number', { miniWindow: { opacity: 'half' } }, 80],
  ])('%s', (_, setting, expected) => {
    expect(settingPercent(setting, 'miniWindow.opacity')).toBe(expected)
  })

  it('takes the default of its own key', () => {
    expect(settingPercent({}, 'overviewWindow.opacity')).toBe(100)
  })
})

// The type is made from the table, so the compiler (vue-tsc, in the build) refuses
// a key the table does not name and a text outside a key's closed set.
describe('Setting', () => {
  it('holds the table’s keys, each with what its entry says', () => {
    const stored: Setting = { mode: 'dark', sync: { protocol: 'webdav' }, countdown: { repeatWeekDays: ['1'] } }
    // @ts-expect-error a key the table does not name
    const unnamed: Setting = { colour: 'red' }
    // @ts-expect-error a text outside the key's closed set
    const outside: Setting = { mainWindow: { menuIcon: 'fancy' } }
    expect([stored, unnamed, outside].map((setting) => settingPercent(setting, 'miniWindow.opacity'))).toEqual([80, 80, 80])
  })
})
