// Saves text as a file through the web view's download. The host writes the
// file; when it cannot (a full disk, a folder that cannot be written), it tells
// the page with "download-failed", and the user is told which file was not
// written and why.
import { listen } from '@/platform'
import { DOWNLOAD_FAILED, type DownloadFailure } from '@/events'
import { showToast } from './toast'

// The system's reasons that the user can act on, in their words.
const REASONS: Array<[string, string]> = [
  ['No space left on device', '磁盘已满'],
  ['Disk quota exceeded', '磁盘配额已用完'],
  ['Read-only file system', '文件夹是只读的'],
  ['Permission denied', '没有写入权限'],
]

export function downloadFailureMessage(failure: DownloadFailure): string {
  const reason = REASONS.find(([text]) => failure.message.includes(text))?.[1] ?? failure.message
  return `导出失败：文件 ${failure.file} 没能写入（${reason}）`
}

let hearing = false

// Once per page, before its first download: the page's own listener, at once.
function hearFailures(): void {
  if (hearing) return
  hearing = true
  void listen(DOWNLOAD_FAILED, (event) =>
    showToast({ message: downloadFailureMessage(event.payload), type: 'error', duration: 8000 }),
  )
}

export function downloadFile(content: string, name: string, type = 'text/plain'): void {
  hearFailures()
  const blob = new Blob([content], { type: type.includes('charset') ? type : `${type};charset=utf-8` })
  const address = URL.createObjectURL(blob)
  const link = document.createElement('a')
  link.href = address
  link.download = name
  link.style.display = 'none'
  document.body.appendChild(link)
  link.click()
  link.remove()
  // The download has taken the data by the next turn of the event loop.
  setTimeout(() => URL.revokeObjectURL(address), 1000)
}
