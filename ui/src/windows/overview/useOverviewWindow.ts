// The overview window's own settings as the page applies them: on the desktop
// layer (and off the taskbar), the frame hidden until the pointer nears the
// top, the opacity, and the maximised flag its frame depends on.
import { computed, onMounted, onUnmounted, ref, watch } from 'vue'
import { useSwitchSetting } from '@/composables/useSwitchSetting'
import { useWindowMaximized } from '@/composables/useWindowMaximized'
import { logFailure } from '@/lib/logFailure'
import { getCurrentWindow, type UnlistenFn } from '@/platform'
import { watchOverviewGeometry } from '@/services/windowOpeners'
import { useSettingStore } from '@/stores/setting'
import { settingPercent } from '@/utils/settingKeys'

// The frame shows while the pointer is less than this far below the top.
export const FRAME_REVEAL_PX = 80

export const frameRevealed = (pointerY: number | null) => pointerY !== null && pointerY < FRAME_REVEAL_PX

export function useOverviewWindow() {
  const settings = useSettingStore()
  const win = getCurrentWindow()

  const asFlag = (switchSetting: ReturnType<typeof useSwitchSetting>) =>
    computed({
      get: () => switchSetting.on.value,
      set: (on: boolean) => void switchSetting.set(on).catch(logFailure('saving the overview settings')),
    })
  const alwaysOnBottom = asFlag(useSwitchSetting('overviewWindow.alwaysOnBottom'))
  const autoHideFrame = asFlag(useSwitchSetting('overviewWindow.autoHideFrame'))
  // Follows the slider at once; the stored value catches up on its own.
  const shownOpacity = ref<number | null>(null)
  const storedOpacity = computed(() => settingPercent(settings.setting, 'overviewWindow.opacity'))
  const opacity = computed({
    get: () => shownOpacity.value ?? storedOpacity.value,
    set: (value) => {
      shownOpacity.value = value
      void save({ opacity: String(value) })
    },
  })
  watch(storedOpacity, (value) => shownOpacity.value === value && (shownOpacity.value = null))

  function save(partial: Record<string, string>): Promise<void> {
    return settings
      .saveSetting({ overviewWindow: partial })
      .catch((error) => console.error('saving the overview settings failed', error))
  }

  watch(
    alwaysOnBottom,
    (on) => {
      win.setAlwaysOnBottom(on).catch(logFailure('setting the overview on the desktop layer', 'warn'))
      win.setSkipTaskbar(on).catch(logFailure('taking the overview off the taskbar', 'warn'))
    },
    { immediate: true },
  )

  const pointerY = ref<number | null>(null)
  const frameVisible = computed(() => !autoHideFrame.value || frameRevealed(pointerY.value))
  const onMove = (event: MouseEvent) => (pointerY.value = event.clientY)
  const onLeave = () => (pointerY.value = null)

  const { maximized } = useWindowMaximized(win)
  const offs: UnlistenFn[] = []
  onMounted(async () => {
    document.addEventListener('mousemove', onMove)
    document.documentElement.addEventListener('mouseleave', onLeave)
    offs.push(await watchOverviewGeometry())
  })
  onUnmounted(() => {
    document.removeEventListener('mousemove', onMove)
    document.documentElement.removeEventListener('mouseleave', onLeave)
    offs.forEach((off) => off())
  })

  return { alwaysOnBottom, autoHideFrame, opacity, frameVisible, maximized }
}
