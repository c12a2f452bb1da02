import { createApp } from 'vue'
import { createPinia } from 'pinia'
import dayjs from 'dayjs'
import isoWeek from 'dayjs/plugin/isoWeek'
import './platform'
import './styles/main.css'
import { blockBrowserKeys } from './pageGuards'
import { routeFor } from './routes'

dayjs.extend(isoWeek)
blockBrowserKeys()

async function mount(): Promise<void> {
  const route = routeFor(window.location.pathname)
  if (!route) return
  const root = (await route.load()).default
  const app = createApp(root)
  app.use(createPinia())
  app.mount('#app')
}

void mount()
