import { showToast } from './toast'

// Writes the text, rejecting when the clipboard refuses it; callers say what happened.
export async function writeClipboardText(text: string): Promise<void> {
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
    await writeClipboardText(text)
    showToast({ message: '已复制到剪贴板！', type: 'success' })
  } catch (error) {
    console.error('copying to the clipboard failed', error)
    showToast({ message: '复制失败', type: 'error' })
  }
}

// The clipboard's text. The program's web view lets its pages paste, and gives
// them the text that way; its asynchronous clipboard answers an empty text
// there, so that one serves only where pasting is refused.
export async function readClipboardText(): Promise<string> {
  const focused = document.activeElement as HTMLElement | null
  const area = document.createElement('textarea')
  area.style.position = 'fixed'
  area.style.opacity = '0'
  document.body.appendChild(area)
  area.focus()
  // A focus trap (an open dialog or menu) may take the focus back at once; the
  // paste would then land elsewhere and read as an empty clipboard.
  if (document.activeElement !== area) {
    area.remove()
    throw new Error('the clipboard could not be read: the paste field did not get the focus')
  }
  const pasted = document.execCommand('paste')
  const text = area.value
  area.remove()
  focused?.focus()
  if (pasted) return text
  if (navigator.clipboard?.readText) return navigator.clipboard.readText()
  throw new Error('the clipboard refused to be read')
}
