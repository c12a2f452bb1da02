// The main window's lasting reactions to settings and events.
import { onUnmounted, watch } from 'vue'
import { getCurrentWindow, getWindow, listen, type UnlistenFn } from '@/platform'
import { clearBackgroundInterval, setBackgroundInterval } from '@/lib/timers'
import { DB_EXECUTED, DB_RELOADED, SHORTCUT_UPDATED } from '@/events'
import { usePinFollowsSetting } from '@/composables/usePinFollowsSetting'
import { useSharedColorMode } from '@/services/colorMode'
import { isSettingOn } from '@/utils/settingKeys'
import { autoSync } from '@/services/sync'
import { checkForceUpdate } from '@/services/updater'
import { closeWindow } from '@/services/windowService'
import { openMiniWindow } from '@/services/windowOpeners'
import { useSettingStore } from '@/stores/setting'

export { SHORTCUT_UPDATED }

const reportSyncFailure = (error: unknown) => console.warn('automatic synchronisation failed', error)
const reportReloadFailure = (event: string) => (error: unknown) =>
  console.error(`reloading the settings and shortcuts after ${event} failed`, error)

export function useMainReactions(reregisterShortcuts: () => Promise<void>) {
  const settings = useSettingStore()
  const colorMode = useSharedColorMode()
  const setting = () => settings.setting
  let syncTimer: number | null = null

  watch(
    () => setting().mode,
    (mode) => (colorMode.value = mode === 'dark' ? 'dark' : 'light'),
  )
  watch(
    () => isSettingOn(setting(), 'miniWindow.enable'),
    (enable) => {
      const bottom = isSettingOn(setting(), 'miniWindow.alwaysOnBottom')
      const work = enable
        ? openMiniWindow({ alwaysOnBottom: bottom, alwaysOnTop: !bottom })
        : closeWindow('mini', 5000)
      work.catch((error) => console.warn('switching the mini window failed', error))
    },
  )
  watch(
    () => isSettingOn(setting(), 'miniWindow.alwaysOnBottom'),
    async (bottom) => {
      try {
        const mini = await getWindow('mini')
        if (!mini) return
        if (bottom) {
          await mini.setAlwaysOnTop(false)
          await mini.setAlwaysOnBottom(true)
        } else {
          await mini.setAlwaysOnBottom(false)
          await mini.setAlwaysOnTop(true)
        }
      } catch (error) {
        // The mini window may have gone away meanwhile.
        console.warn('layering the mini window failed', error)
      }
    },
  )
  usePinFollowsSetting(getCurrentWindow(), 'the main window')
  watch(
    () => setting().sync?.interval,
    (interval) => {
      if (syncTimer !== null) clearBackgroundInterval(syncTimer)
      syncTimer = null
      const seconds = Number(interval)
      if (interval === undefined || interval === null || interval === '' || seconds === -1 || !(seconds > 0)) return
      syncTimer = setBackgroundInterval(() => void autoSync(false).catch(reportSyncFailure), seconds * 1000)
    },
  )
  watch(
    () => setting().minCompatibleVersion,
    (version) =>
      version && void checkForceUpdate(version).catch((error) => console.warn('the version gate failed', error)),
  )

  const reload = async () => {
    await settings.loadSetting()
    await reregisterShortcuts()
  }
  const unlisteners: Array<Promise<UnlistenFn>> = [
    listen(SHORTCUT_UPDATED, () => void reload().catch(reportReloadFailure(SHORTCUT_UPDATED))),
    listen(DB_RELOADED, () => void reload().catch(reportReloadFailure(DB_RELOADED))),
    listen(DB_EXECUTED, () => void autoSync(true).catch(reportSyncFailure)),
  ]
  onUnmounted(() => {
    if (syncTimer !== null) clearBackgroundInterval(syncTimer)
    unlisteners.forEach((off) => void off.then((unlisten) => unlisten()))
  })
}
