import { describe, expect, it } from 'vitest'
import { storageFailureMessage, storageFailureOf } from './storageFailure'

describe('storageFailureOf', () => {
  it.each([
    ['error returned from database: (code: 13) database or disk is full', { kind: 'disk-full' }],
    ['error returned from database: (code: 5) database is locked', { kind: 'in-use' }],
    ['error returned from database: (code: 517) database is locked', { kind: 'in-use' }],
    ['error returned from database: (code: 6) database table is locked', { kind: 'in-use' }],
    ['error returned from database: (code: 8) attempt to write a readonly database', { kind: 'read-only' }],
    ['error returned from database: (code: 1032) attempt to write a readonly database', { kind: 'read-only' }],
    ['pool timed out while waiting for an open connection', { kind: 'in-use' }],
    [
      'error communicating with database: the database file is gone from its folder: /media/u盘/待办',
      { kind: 'gone', folder: '/media/u盘/待办' },
    ],
    ['error returned from database: (code: 19) CHECK constraint failed: completed', null],
    ['error returned from database: (code: 1) near "disk is full": syntax error', null],
    ['database sqlite:pell.db not loaded', null],
    [new Error('error returned from database: (code: 13) database or disk is full'), { kind: 'disk-full' }],
    [undefined, null],
  ])('%s', (error, failure) => expect(storageFailureOf(error)).toEqual(failure))
})

describe('storageFailureMessage', () => {
  it.each([
    [{ kind: 'disk-full' as const }, '磁盘已满'],
    [{ kind: 'in-use' as const }, '正被其他程序占用'],
    [{ kind: 'read-only' as const }, '只读'],
    [{ kind: 'gone' as const, folder: '/mnt/usb/pell' }, '数据文件夹 /mnt/usb/pell 已不存在'],
  ])('names the reason of %o', (failure, reason) => {
    const message = storageFailureMessage(failure)
    expect(message.startsWith('保存失败：')).toBe(true)
    expect(message).toContain(reason)
  })
})
