// The range dialogs of this page (exports, the AI page's selection), one per call.
import { ref, shallowReactive, type Ref } from 'vue'
import type { TodoRange } from '@/utils/formats/todoRange'

export interface TodoRangePickerOptions {
  title: string
  onConfirm: (range: TodoRange) => unknown
  onCancel?: () => unknown
}

export interface TodoRangePickerEntry extends TodoRangePickerOptions {
  id: number
  // The open flag that the page's status store keeps while the dialog is open.
  open: Ref<boolean>
}

export const rangePickers = shallowReactive<TodoRangePickerEntry[]>([])
let nextId = 1

export function showTodoRangePicker(options: TodoRangePickerOptions): void {
  rangePickers.push({ ...options, id: nextId++, open: ref(true) })
}

export function removeTodoRangePicker(id: number): void {
  const index = rangePickers.findIndex((entry) => entry.id === id)
  if (index !== -1) rangePickers.splice(index, 1)
}
