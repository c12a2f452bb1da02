import { describe, expect, it } from 'vitest'
import type { Setting } from '@/utils/settingKeys'
import { IMPORT_MESSAGES, parseSyncConfig, settingWithSync, syncConfigFrom, syncConfigText } from './syncConfig'

const webdav = { protocol: 'webdav' as const, url: 'https://dav.example/pell/', username: 'anna', password: 'p a ss' }

describe('syncConfigFrom', () => {
  it.each([
    ['WebDAV with every setting', { sync: { ...webdav, interval: '60' } }, { ...webdav, interval: '60' }],
    ['no interval leaves it out', { sync: webdav }, webdav],
    ['absent texts become empty', { sync: { protocol: 'webdav' } }, { protocol: 'webdav', url: '', username: '', password: '' }],
    ['sync disabled', { sync: { ...webdav, protocol: 'disabled' } }, null],
    ['no protocol', { sync: { url: 'x' } }, null],
    ['no sync group', {}, null],
  ])('%s', (_, setting, expected) => {
    expect(syncConfigFrom(setting as Setting)).toEqual(expected)
  })

  it('puts the keys in the shared order whatever order the settings hold', () => {
    const setting: Setting = { sync: { interval: '300', password: 'pw', username: 'u', url: 'h', protocol: 'webdav' } }
    expect(Object.keys(syncConfigFrom(setting)!)).toEqual(['protocol', 'url', 'username', 'password', 'interval'])
  })
})

describe('syncConfigText', () => {
  const config = syncConfigFrom({ sync: { ...webdav, interval: '30' } })!

  it('writes the code text compact and the copied text indented by two spaces, with the same five keys', () => {
    const compact = syncConfigText(config, 'compact')
    const indented = syncConfigText(config, 'indented')
    expect(compact).toBe(
      '{"protocol":"webdav","url":"https://dav.example/pell/","username":"anna","password":"p a ss","interval":"30"}',
    )
    expect(indented).toBe(
      [
        '{',
        '  "protocol": "webdav",',
        '  "url": "https://dav.example/pell/",',
        '  "username": "anna",',
        '  "password": "p a ss",',
        '  "interval": "30"',
        '}',
      ].join('\n'),
    )
    expect(JSON.parse(indented)).toEqual(JSON.parse(compact))
  })

  it('round-trips through the import', () => {
    const parsed = parseSyncConfig(syncConfigText(config, 'indented'))
    expect(parsed).toEqual({ ok: true, sync: config })
  })
})

describe('parseSyncConfig', () => {
  const text = (value: unknown) => JSON.stringify(value)

  it.each([
    ['empty password and no interval', text({ ...webdav, password: '' }), { ...webdav, password: '', interval: '30' }],
    ['empty interval', text({ ...webdav, interval: '' }), { ...webdav, interval: '30' }],
    ...['-1', '30', '60', '300'].map((interval) => [`interval "${interval}"`, text({ ...webdav, interval }), { ...webdav, interval }]),
    [
      'values kept untrimmed, extra keys dropped',
      text({ ...webdav, url: ' https://h/ ', username: ' u ', password: ' p ', extra: 1 }),
      { ...webdav, url: ' https://h/ ', username: ' u ', password: ' p ', interval: '30' },
    ],
    ['white space around the text', `\n  ${text(webdav)}  \n`, { ...webdav, interval: '30' }],
  ])('accepts %s', (_, input, sync) => {
    expect(parseSyncConfig(input as string)).toEqual({ ok: true, sync })
  })

  it.each([
    ['empty text', '', IMPORT_MESSAGES.blank],
    ['white space only', ' \n\t ', IMPORT_MESSAGES.blank],
    ['not JSON', '{protocol: webdav}', IMPORT_MESSAGES.notJson],
    ['cut JSON', text(webdav).slice(0, -1), IMPORT_MESSAGES.notJson],
    ['interval "10"', text({ ...webdav, interval: '10' }), IMPORT_MESSAGES.invalid],
    ['interval as a number', text({ ...webdav, interval: 30 }), IMPORT_MESSAGES.invalid],
    ['interval null', text({ ...webdav, interval: null }), IMPORT_MESSAGES.invalid],
    ['another protocol', text({ ...webdav, protocol: 'ftp' }), IMPORT_MESSAGES.invalid],
    ['protocol in capitals', text({ ...webdav, protocol: 'WebDAV' }), IMPORT_MESSAGES.invalid],
    ['protocol "disabled"', text({ ...webdav, protocol: 'disabled' }), IMPORT_MESSAGES.invalid],
    ['no protocol', text({ url: 'h', username: 'u', password: 'p' }), IMPORT_MESSAGES.invalid],
    ['blank url', text({ ...webdav, url: '   ' }), IMPORT_MESSAGES.invalid],
    ['blank username', text({ ...webdav, username: '' }), IMPORT_MESSAGES.invalid],
    ['no url', text({ protocol: 'webdav', username: 'u', password: 'p' }), IMPORT_MESSAGES.invalid],
    ['no password', text({ protocol: 'webdav', url: 'h', username: 'u' }), IMPORT_MESSAGES.invalid],
    ['password as a number', text({ ...webdav, password: 1234 }), IMPORT_MESSAGES.invalid],
    ['an array', text([webdav]), IMPORT_MESSAGES.invalid],
    ['null', 'null', IMPORT_MESSAGES.invalid],
    ['a number', '42', IMPORT_MESSAGES.invalid],
    ['a text', '"webdav"', IMPORT_MESSAGES.invalid],
    ['true', 'true', IMPORT_MESSAGES.invalid],
  ])('refuses %s', (_, input, message) => {
    expect(parseSyncConfig(input)).toEqual({ ok: false, message })
  })
})

describe('settingWithSync', () => {
  it('keeps every other setting and replaces the sync group whole', () => {
    const setting: Setting = {
      mode: 'dark',
      sync: { protocol: 'disabled', url: 'old', interval: '-1' },
      countdown: { repeatWeekDays: ['1', '3'] },
    }
    const sync = { ...webdav, protocol: 'webdav' as const, interval: '30' }
    expect(settingWithSync(setting, sync)).toEqual({ mode: 'dark', sync, countdown: { repeatWeekDays: ['1', '3'] } })
    expect(setting.sync?.url).toBe('old')
  })
})
