import { afterEach, describe, expect, it } from 'vitest'
import { dispatchEvent } from '@/platform/event'
import { downloadFailureMessage, downloadFile } from './download'
import { toasts } from './toast'

afterEach(() => toasts.splice(0))

describe('a download the host could not write', () => {
  it.each([
    ['Error writing to file: No space left on device', '磁盘已满'],
    ['Error opening file: Permission denied', '没有写入权限'],
    ['Error opening file: Read-only file system', '文件夹是只读的'],
    ['something else', 'something else'],
  ])('%s is told as %s', (message, reason) => {
    expect(downloadFailureMessage({ file: '/home/u/下载/待办（全部）.md', message })).toBe(
      `导出失败：文件 /home/u/下载/待办（全部）.md 没能写入（${reason}）`,
    )
  })

  it('is told in the page that saved the file', () => {
    downloadFile('# 待办', '待办（全部）.md')
    dispatchEvent('download-failed', { file: '/full/待办（全部）.md', message: 'No space left on device' })
    expect(toasts.map((t) => [t.message, t.type])).toEqual([['导出失败：文件 /full/待办（全部）.md 没能写入（磁盘已满）', 'error']])
  })
})
