// Window helpers shared by all pages. A helper given a label that no window has does nothing.
import { clearBackgroundTimeout, setBackgroundTimeout } from '@/lib/timers'
import {
  AppWindow,
  availableMonitors,
  createWindow,
  currentWindowLabel,
  emit,
  getCurrentWindow,
  getWindow,
  once,
  primaryMonitor,
  type WindowOptions,
} from '@/platform'
import {
  centerPosition,
  clampedPosition,
  edgeOf,
  limitedSize,
  neighboursOf,
  sidePosition,
  type CenterAnswer,
  type Edge,
  type SideAnswer,
  type WindowRect,
} from '@/utils/windowGeometry'
import { destroyWindowEvent } from '@/events'

export { destroyWindowEvent }

export interface OpenWindowCallbacks {
  onCreated?: () => unknown
  onDestroy?: () => unknown
  onError?: (error: unknown) => unknown
}

// Module state of this page: labels being opened and pending delayed closes.
const opening = new Set<string>()
const pendingCloses = new Map<string, number>()

function cancelPendingClose(label: string): void {
  const timer = pendingCloses.get(label)
  if (timer === undefined) return
  clearBackgroundTimeout(timer)
  pendingCloses.delete(label)
}

export async function showWindow(label: string): Promise<void> {
  const win = await getWindow(label)
  if (!win) return
  if (!(await win.isVisible())) await win.show()
  if (await win.isMinimized()) await win.unminimize()
  if (!(await win.isFocused())) await win.setFocus()
}

export async function toggleWindow(label: string): Promise<void> {
  const win = await getWindow(label)
  if (!win) return
  if ((await win.isVisible()) && !(await win.isMinimized()) && (await win.isFocused())) {
    await win.hide()
    return
  }
  await showWindow(label)
}

// Creates the window, or shows the existing one; its options are not applied again.
export async function openWindow(
  label: string,
  options: WindowOptions,
  callbacks: OpenWindowCallbacks = {},
): Promise<void> {
  if (opening.has(label)) return
  opening.add(label)
  try {
    cancelPendingClose(label)
    if (await getWindow(label)) {
      await showWindow(label)
      return
    }
    createWindow(label, options).then(
      () => {
        void callbacks.onCreated?.()
        if (callbacks.onDestroy) void once(destroyWindowEvent(label), () => void callbacks.onDestroy?.())
      },
      (error) => {
        console.error(`creating window ${label} failed`, error)
        void callbacks.onError?.(error)
      },
    )
  } finally {
    opening.delete(label)
  }
}

async function destroyWindow(win: AppWindow): Promise<void> {
  await emit(destroyWindowEvent(win.label))
  await win.destroy()
}

// Destroys now, or hides now and destroys after the delay (ms). Only openWindow of
// the same label in this page cancels a delayed close.
export async function closeWindow(label?: string, delay?: number): Promise<void> {
  const win = label === undefined ? getCurrentWindow() : await getWindow(label)
  if (!win) return
  if (!delay) {
    await destroyWindow(win)
    return
  }
  cancelPendingClose(win.label)
  await win.hide()
  const timer = setBackgroundTimeout(() => {
    pendingCloses.delete(win.label)
    destroyWindow(win).catch((error) => console.error(`closing window ${win.label} failed`, error))
  }, delay)
  pendingCloses.set(win.label, timer)
}

// The close button of the overview and AI windows: hide now, destroy after the
// delay if the window is still hidden then (no "destroy-window:" event).
export async function hideAndDestroyLater(delay = 5000): Promise<void> {
  const win = getCurrentWindow()
  await win.hide()
  setBackgroundTimeout(() => {
    win
      .isVisible()
      .then((visible) => (visible ? undefined : win.destroy()))
      .catch((error) => console.error(`closing window ${win.label} failed`, error))
  }, delay)
}

async function currentWindowRect(win: AppWindow): Promise<WindowRect> {
  const [size, position] = await Promise.all([win.outerSize(), win.outerPosition()])
  return { ...position, ...size }
}

async function primaryLayout() {
  const [monitors, primary] = await Promise.all([availableMonitors(), primaryMonitor()])
  return primary ? { primary, around: neighboursOf(monitors, primary) } : null
}

export async function getEdgePosition(): Promise<Edge | null> {
  const win = getCurrentWindow()
  const layout = await primaryLayout()
  if (!layout) return null
  return edgeOf(await currentWindowRect(win), layout.primary.size, layout.around)
}

export async function clampWindowPosition(): Promise<void> {
  const win = getCurrentWindow()
  const layout = await primaryLayout()
  if (!layout) return
  const rect = await currentWindowRect(win)
  const next = clampedPosition(rect, layout.primary.size, layout.around)
  if (next.x !== rect.x || next.y !== rect.y) await win.setPosition(next)
}

export async function limitWindowSize(): Promise<void> {
  const win = getCurrentWindow()
  const monitor = await win.currentMonitor()
  if (!monitor) return
  const next = limitedSize(await win.outerSize(), monitor.size)
  if (next) await win.setSize(next)
}

async function referenceOf(win: AppWindow) {
  const [position, size, scale, minimized, maximized] = await Promise.all([
    win.outerPosition(),
    win.outerSize(),
    win.scaleFactor(),
    win.isMinimized(),
    win.isMaximized(),
  ])
  return { position, size, scale, minimized, maximized }
}

export async function getCenterPosition(width: number, height: number): Promise<CenterAnswer> {
  const win = getCurrentWindow()
  if (await win.isMinimized()) return { center: true }
  return centerPosition(await referenceOf(win), width, height)
}

export async function getSidePosition(width: number, height: number, reference?: AppWindow): Promise<SideAnswer> {
  const win = reference ?? getCurrentWindow()
  if (await win.isMinimized()) return { center: true }
  const [ref, primary] = await Promise.all([referenceOf(win), primaryMonitor()])
  return sidePosition(ref, width, height, primary?.size.width ?? Number.POSITIVE_INFINITY)
}

export async function showMask(x: number, y: number, width: number, height: number): Promise<void> {
  const mask = await getWindow('mask')
  if (!mask) return
  await mask.setSize({ width, height })
  await mask.setPosition({ x, y })
  await mask.show()
}

export async function hideMask(): Promise<void> {
  const mask = await getWindow('mask')
  if (mask) await mask.hide()
}

export { currentWindowLabel }
