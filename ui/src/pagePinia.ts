// The one store instance of this page, shared by the root component and the
// toast and dialog containers mounted beside it.
import { createPinia, setActivePinia } from 'pinia'

export const pagePinia = createPinia()
setActivePinia(pagePinia)
