// Short messages at the bottom of the window; one container per page.
import { reactive } from 'vue'

export type ToastType = 'info' | 'success' | 'error'

export interface ToastOptions {
  message: string
  type?: ToastType | string
  duration?: number
}

export interface ToastEntry extends Required<ToastOptions> {
  id: number
}

export const toasts = reactive<ToastEntry[]>([])
let nextId = 1

export function showToast(options: ToastOptions): void {
  toasts.push({ id: nextId++, type: 'info', duration: 1500, ...options })
}

export function removeToast(id: number): void {
  const index = toasts.findIndex((toast) => toast.id === id)
  if (index !== -1) toasts.splice(index, 1)
}
