// The toast, confirmation and range-dialog containers of this page, each on an element of its
// own at the end of the body, sharing the page's stores.
import { createApp, type Component } from 'vue'
import ConfirmContainer from './components/ui/ConfirmContainer.vue'
import ToastContainer from './components/ui/ToastContainer.vue'
import TodoRangePickerContainer from './components/ui/TodoRangePickerContainer.vue'
import { pagePinia } from './pagePinia'

const mounted = new Set<string>()

export function mountContainer(name: string, component: Component): void {
  if (mounted.has(name)) return
  mounted.add(name)
  const element = document.createElement('div')
  element.id = name
  document.body.appendChild(element)
  createApp(component).use(pagePinia).mount(element)
}

export function mountPageContainers(): void {
  mountContainer('toast-root', ToastContainer)
  mountContainer('confirm-root', ConfirmContainer)
  mountContainer('todo-range-picker-root', TodoRangePickerContainer)
}
