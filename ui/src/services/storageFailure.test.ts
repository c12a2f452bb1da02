import { describe, expect, it } from 'vitest'
import { storageFailureMessage, storageFailureOf, type StorageFailureKind } from './storageFailure'
import shared from '../../test-support/storageFailureCases.json'

// The host's failures and their kinds: the host gives the kind with each, this
// reads it back out of the text (test-support/storageFailureCases.json).
type Case = { text: string; kind: StorageFailureKind | null; gone?: string }
const cases = shared.cases as Case[]

describe('storageFailureOf', () => {
  it.each(cases)('$text', ({ text, kind, gone }) => {
    expect(storageFailureOf(text)).toEqual(kind === null ? null : { kind, ...(gone === undefined ? {} : { folder: gone }) })
  })

  it.each([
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
