import { createApp } from 'vue'
import dayjs from 'dayjs'
import isoWeek from 'dayjs/plugin/isoWeek'
import { writeHostConsole } from './platform'
import './styles/main.css'
import { pagePinia } from './pagePinia'
import { blockBrowserKeys } from './pageGuards'
import { forwardConsole } from './consoleForwarding'
import { mountPageContainers } from './pageContainers'
import { routeFor } from './routes'
import { loadAnalytics } from './services/analytics'

forwardConsole({ console, addEventListener: window.addEventListener.bind(window) }, writeHostConsole)
dayjs.extend(isoWeek)
blockBrowserKeys()
mountPageContainers()
loadAnalytics()

async function mount(): Promise<void> {
  const route = routeFor(window.location.pathname)
  if (!route) return
  const root = (await route.load()).default
  createApp(root).use(pagePinia).mount('#app')
}

void mount()

if (window.__PELL_AUTOMATION__ === true) void import('./automation')
