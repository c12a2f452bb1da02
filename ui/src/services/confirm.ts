// Modal confirmation dialogs, optionally with a text area; one container per page.
import { ref, shallowReactive, type Ref } from 'vue'

export type ConfirmType = 'default' | 'destructive' | 'secondary'

export interface ConfirmButton {
  key: string
  text: string
}

export interface ConfirmOptions {
  title: string
  message?: string
  type?: ConfirmType
  textarea?: boolean
  initialTextareaValue?: string
  confirmButtons?: ConfirmButton[]
  cancelButtonText?: string
  onConfirm?: (key: string, value: string) => unknown
  onCancel?: () => unknown
}

export interface ConfirmEntry extends Required<Omit<ConfirmOptions, 'onCancel'>> {
  id: number
  onCancel?: () => unknown
  // The open flag that the page's status store keeps while the dialog is open.
  open: Ref<boolean>
}

// The chosen button's key and the text area's value (the initial one without a text area).
export interface ConfirmAnswer {
  key: string
  value: string
}

// Shallow: each entry keeps its open flag as a ref.
export const confirms = shallowReactive<ConfirmEntry[]>([])
let nextId = 1

// Answers the choice once the dialog closes, or undefined when it was cancelled;
// the callbacks, when given, run first.
export function showConfirm(options: ConfirmOptions): Promise<ConfirmAnswer | undefined> {
  return new Promise((resolve) => {
    confirms.push({
      id: nextId++,
      message: '',
      type: 'default',
      textarea: false,
      initialTextareaValue: '',
      confirmButtons: [{ key: 'default', text: '确定' }],
      cancelButtonText: '取消',
      ...options,
      onConfirm: async (key, value) => {
        try {
          return await options.onConfirm?.(key, value)
        } finally {
          resolve({ key, value })
        }
      },
      onCancel: async () => {
        try {
          return await options.onCancel?.()
        } finally {
          resolve(undefined)
        }
      },
      open: ref(true),
    })
  })
}

export function removeConfirm(id: number): void {
  const index = confirms.findIndex((entry) => entry.id === id)
  if (index !== -1) confirms.splice(index, 1)
}
