// Update offers and the version gate's blocking dialog, each mounted in a
// container of its own at the end of the body.
import { createApp, type Component } from 'vue'
import ForceUpdater from '@/components/update/ForceUpdater.vue'
import Updater from '@/components/update/Updater.vue'
import { appVersion, checkForUpdate, type Update } from '@/platform'
import { pagePinia } from '@/pagePinia'
import { compareVersion } from './versionGate'

export { installUpdate } from './updateInstall'
export type { Update } from '@/platform'

function mountDialog(containerClass: string, component: Component, props: Record<string, unknown>): void {
  const element = document.createElement('div')
  element.className = containerClass
  document.body.appendChild(element)
  const app = createApp(component, {
    ...props,
    onRemove: () => {
      app.unmount()
      element.remove()
    },
  })
  app.use(pagePinia).mount(element)
}

// Asks the feed; offers the update in a dialog when there is one.
export async function checkUpdate(): Promise<Update | null> {
  const update = await checkForUpdate()
  if (update) mountDialog('updater-container', Updater, {})
  return update
}

// Blocks the window when this program is older than the database allows.
export async function checkForceUpdate(minCompatibleVersion?: string | null): Promise<void> {
  if (!minCompatibleVersion) return
  const currentVersion = await appVersion()
  if (compareVersion(currentVersion, minCompatibleVersion) === -1) {
    mountDialog('force-updater-container', ForceUpdater, { currentVersion, minCompatibleVersion })
  }
}
