// Pure placement rules of the window helpers, all in physical pixels unless noted.
// The primary monitor stands at the origin; W x H is its size.
import type { Monitor, PhysicalPosition, PhysicalSize } from '@/platform'

export type Edge = 'right' | 'left' | 'top' | 'bottom'

export interface WindowRect {
  x: number
  y: number
  width: number
  height: number
}

// Whether some monitor lies on each side of the primary one.
export interface Neighbours {
  right: boolean
  left: boolean
  above: boolean
  below: boolean
}

export function neighboursOf(monitors: Monitor[], primary: Monitor): Neighbours {
  const { x, y } = primary.position
  return {
    right: monitors.some((m) => m.position.x > x),
    left: monitors.some((m) => m.position.x < x),
    above: monitors.some((m) => m.position.y < y),
    below: monitors.some((m) => m.position.y > y),
  }
}

// The primary-monitor edge a window reaches. A window whose centre has crossed
// onto a neighbouring monitor is not at that edge.
export function edgeOf(win: WindowRect, primary: PhysicalSize, around: Neighbours): Edge | null {
  const { width: W, height: H } = primary
  const cx = win.x + win.width / 2
  const cy = win.y + win.height / 2
  if (win.x + win.width >= W && (cx < W || !around.right)) return 'right'
  if (win.x <= 0 && (cx > 0 || !around.left)) return 'left'
  if (win.y <= 0 && (cy > 0 || !around.above)) return 'top'
  if (win.y + win.height >= H && (cy < H || !around.below)) return 'bottom'
  return null
}

// The position that brings a window back onto the primary monitor.
export function clampedPosition(win: WindowRect, primary: PhysicalSize, around: Neighbours): PhysicalPosition {
  const { width: W, height: H } = primary
  const cx = win.x + win.width / 2
  const cy = win.y + win.height / 2
  let { x, y } = win
  if (y < 0 && (cy > 0 || !around.above)) y = 0
  else if (y + win.height > H && (cy < H || !around.below)) y = H - win.height
  if (x < 0 && (cx > 0 || !around.left)) x = 0
  else if (x + win.width > W && (cx < W || !around.right)) x = W - win.width
  return { x, y }
}

// The size that fits the monitor (at most 80 % of its height), or null when it fits.
export function limitedSize(size: PhysicalSize, monitor: PhysicalSize): PhysicalSize | null {
  const maxHeight = 0.8 * monitor.height
  if (size.width <= monitor.width && size.height <= maxHeight) return null
  return { width: Math.min(size.width, monitor.width), height: Math.min(size.height, maxHeight) }
}

export interface ReferenceWindow {
  position: PhysicalPosition
  size: PhysicalSize
  scale: number
  minimized: boolean
  maximized?: boolean
}

export type CenterAnswer = { x: number; y: number } | { center: true }
export type SideAnswer = { x: number; y: number; height: number } | { center: true }

// Logical position that centres a window of width x height (logical) over the reference.
export function centerPosition(ref: ReferenceWindow, width: number, height: number): CenterAnswer {
  if (ref.minimized) return { center: true }
  const s = ref.scale
  return {
    x: (ref.position.x + (ref.size.width - width * s) / 2) / s,
    y: (ref.position.y + (ref.size.height - height * s) / 2) / s,
  }
}

// Logical position beside the reference: to its left, else to its right, kept
// inside the primary monitor's width; the bottoms line up.
export function sidePosition(ref: ReferenceWindow, width: number, height: number, monitorWidth: number): SideAnswer {
  if (ref.minimized) return { center: true }
  const s = ref.scale
  const answerHeight = ref.maximized ? height : ref.size.height / s
  let x = ref.position.x - width * s
  if (x < 0) x = ref.position.x + ref.size.width
  if (x + width * s > monitorWidth) x = monitorWidth - width * s
  const y = ref.position.y + ref.size.height - answerHeight * s
  return { x: x / s, y: y / s, height: answerHeight }
}
