// Reading the clipboard through a paste into a hidden field: a page that keeps
// the focus elsewhere gets a failure to report, never an empty text.
import { afterEach, describe, expect, it } from 'vitest'
import { readClipboardText } from './clipboard'

describe('readClipboardText', () => {
  afterEach(() => {
    document.body.innerHTML = ''
  })

  it('fails when a focus trap takes the focus back from the paste field', async () => {
    const trapped = document.createElement('button')
    document.body.appendChild(trapped)
    trapped.focus()
    const trap = (event: FocusEvent) => {
      if (event.target !== trapped) trapped.focus()
    }
    document.addEventListener('focusin', trap)
    try {
      await expect(readClipboardText()).rejects.toThrow(/paste field did not get the focus/)
    } finally {
      document.removeEventListener('focusin', trap)
    }
    expect(document.querySelector('textarea')).toBeNull()
    expect(document.activeElement).toBe(trapped)
  })
})
