// The main window's lasting reactions to settings and events.
import { onUnmounted, watch } from 'vue'
import { getCurrentWindow, getWindow, listen, type UnlistenFn } from '@/platform'
import { clearBackgroundInterval, setBackgroundInterval } from '@/lib/timers'
import { DB_EXECUTED, DB_RELOADED } from '@/services/dbService'
import { closeWindow } from '@/services/windowService'
import { openMiniWindow } from '@/services/windowOpeners'
import { useSettingStore } from '@/stores/setting'
import { useSharedColorMode } from './colorMode'
import { mainWindowHooks } from './mainHooks'

export const SHORTCUT_UPDATED = 'shortcut-updated'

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
    () => setting().miniWindow?.enable,
    (enable) => {
      const work =
        enable === 'true'
          ? openMiniWindow({
              alwaysOnBottom: setting().miniWindow?.alwaysOnBottom === 'true',
              alwaysOnTop: setting().miniWindow?.alwaysOnBottom !== 'true',
            })
          : closeWindow('mini', 5000)
      work.catch((error) => console.warn('switching the mini window failed', error))
    },
  )
  watch(
    () => setting().miniWindow?.alwaysOnBottom,
    async (value) => {
      try {
        const mini = await getWindow('mini')
        if (!mini) return
        const bottom = value === 'true'
        if (bottom) {
          await mini.setAlwaysOnTop(false)
          await mini.setAlwaysOnBottom(true)
        } else {
          await mini.setAlwaysOnBottom(false)
          await mini.setAlwaysOnTop(true)
        }
      } catch {
        // The mini window went away meanwhile.
      }
    },
  )
  watch(
    () => setting().alwaysOnTop,
    (value) => void getCurrentWindow().setAlwaysOnTop(value === 'true').catch(() => {}),
  )
  watch(
    () => setting().sync?.interval,
    (interval) => {
      if (syncTimer !== null) clearBackgroundInterval(syncTimer)
      syncTimer = null
      const seconds = Number(interval)
      if (interval === undefined || interval === null || interval === '' || seconds === -1 || !(seconds > 0)) return
      syncTimer = setBackgroundInterval(() => void mainWindowHooks.autoSync(false).catch(() => {}), seconds * 1000)
    },
  )
  watch(
    () => setting().minCompatibleVersion,
    (version) => version && void mainWindowHooks.checkForceUpdate(version).catch(() => {}),
  )

  const reload = async () => {
    await settings.loadSetting()
    await reregisterShortcuts()
  }
  const unlisteners: Array<Promise<UnlistenFn>> = [
    listen(SHORTCUT_UPDATED, () => void reload().catch(() => {})),
    listen(DB_RELOADED, () => void reload().catch(() => {})),
    listen(DB_EXECUTED, () => void mainWindowHooks.autoSync(true).catch(() => {})),
  ]
  onUnmounted(() => {
    if (syncTimer !== null) clearBackgroundInterval(syncTimer)
    unlisteners.forEach((off) => void off.then((unlisten) => unlisten()))
  })
}
