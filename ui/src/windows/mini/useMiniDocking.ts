// The mini window's docking, wired to the window: resizable or not, the pointer
// passing through while docked, and the mask over the docked edge.
import { nextTick, onMounted, onUnmounted, reactive } from 'vue'
import { getCurrentWindow, listen, type UnlistenFn } from '@/platform'
import { getEdgePosition, hideMask, showMask } from '@/services/windowService'
import type { Edge } from '@/utils/windowGeometry'
import { createDocking, maskRect, slidesAway, type DockState } from '@/utils/docking'
import { MASK_WINDOW_MOUSE_ENTER } from '@/events'


const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()))

export function useMiniDocking() {
  const win = getCurrentWindow()
  const state = reactive<DockState>({ edge: null, animate: false, durationMs: 0 })

  async function resizable(): Promise<void> {
    if (!(await win.isResizable())) await win.setResizable(true)
  }

  const docking = createDocking(
    {
      edge: getEdgePosition,
      outerSize: () => win.outerSize(),
      redrawn: async () => {
        await nextTick()
        await nextFrame()
      },
      setTimer: (run, ms) => window.setTimeout(run, ms),
      clearTimer: (id) => window.clearTimeout(id),
      docked: async (edge: Edge) => {
        if (!slidesAway(edge)) {
          await resizable()
          return
        }
        await win.setResizable(false)
        await win.setIgnoreCursorEvents(true)
        const [position, size, scale] = await Promise.all([win.outerPosition(), win.outerSize(), win.scaleFactor()])
        const rect = maskRect(edge, position, size, scale)
        await showMask(rect.x, rect.y, rect.width, rect.height)
      },
      undocked: async () => {
        await win.setIgnoreCursorEvents(false)
        await hideMask()
        await resizable()
      },
      maskEntered: async () => {
        await win.setIgnoreCursorEvents(false)
        await hideMask()
      },
    },
    state,
  )

  const failed = (error: unknown) => console.error('docking the mini window failed', error)
  const leave = () => docking.pointerLeft()
  const offs: Array<Promise<UnlistenFn>> = [
    listen(MASK_WINDOW_MOUSE_ENTER, () => void docking.maskEntered().catch(failed)),
    win.onFocusChanged(({ payload }) => payload && docking.focused()),
  ]
  onMounted(() => document.documentElement.addEventListener('mouseleave', leave))
  onUnmounted(() => {
    document.documentElement.removeEventListener('mouseleave', leave)
    offs.forEach((off) => void off.then((unlisten) => unlisten()))
  })

  return { state, pointerEntered: () => void docking.pointerEntered().catch(failed) }
}
