import { showToast } from './toast'

async function writeText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text)
      return
    } catch {
      // The asynchronous clipboard may refuse outside a user gesture; try the old way.
    }
  }
  const area = document.createElement('textarea')
  area.value = text
  area.style.position = 'fixed'
  area.style.opacity = '0'
  document.body.appendChild(area)
  area.select()
  const copied = document.execCommand('copy')
  area.remove()
  if (!copied) throw new Error('the clipboard refused the text')
}

export async function copyToClipboard(text: string): Promise<void> {
  try {
    await writeText(text)
    showToast({ message: '已复制到剪贴板！', type: 'success' })
  } catch {
    showToast({ message: '复制失败', type: 'error' })
  }
}

// The clipboard's text; the program's web view lets its pages read it.
export async function readClipboardText(): Promise<string> {
  if (navigator.clipboard?.readText) {
    try {
      return await navigator.clipboard.readText()
    } catch {
      // Refused outside a user gesture: paste into a hidden field instead.
    }
  }
  const area = document.createElement('textarea')
  area.style.position = 'fixed'
  area.style.opacity = '0'
  document.body.appendChild(area)
  area.focus()
  const pasted = document.execCommand('paste')
  const text = area.value
  area.remove()
  if (!pasted) throw new Error('the clipboard refused to be read')
  return text
}
