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
