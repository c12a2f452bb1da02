// Docking the mini window at an edge of the primary monitor: after the pointer
// has been away for a moment the panel slides out of sight, leaving a strip that
// the mask window covers; the pointer, the focus or the mask bring it back.
import type { PhysicalPosition, PhysicalSize } from '@/platform'
import type { Edge } from '@/utils/windowGeometry'

export const DOCK_DELAY_MS = 200
export const FOCUS_UNDOCK_DELAY_MS = 50
// The mask's width in logical pixels; the panel leaves this much in the window.
export const MASK_STRIP_PX = 16

// The slide takes longer for a wider (or, at the top, taller) window. At the
// bottom nothing slides, and the length stays as it was.
export function dockAnimationMs(edge: Edge | null, size: PhysicalSize, previous: number): number {
  if (edge === 'left' || edge === 'right') return 100 + size.width / 5
  if (edge === 'top') return 100 + size.height / 5
  return previous
}

export const slidesAway = (edge: Edge | null): edge is 'left' | 'right' | 'top' =>
  edge === 'left' || edge === 'right' || edge === 'top'

export interface Rect {
  x: number
  y: number
  width: number
  height: number
}

// The mask over the docked window's edge, in physical pixels.
export function maskRect(edge: 'left' | 'right' | 'top', position: PhysicalPosition, size: PhysicalSize, scale: number): Rect {
  const m = MASK_STRIP_PX * scale
  if (edge === 'left') return { x: 0, y: position.y, width: m, height: size.height }
  if (edge === 'top') return { x: position.x, y: 0, width: size.width, height: m }
  return { x: position.x + size.width - m, y: position.y, width: m, height: size.height }
}

export interface DockState {
  edge: Edge | null
  animate: boolean
  durationMs: number
}

// What docking needs of the window and the page.
export interface DockingPort {
  edge(): Promise<Edge | null>
  outerSize(): Promise<PhysicalSize>
  // Resolves once the page has drawn the animation settings.
  redrawn(): Promise<void>
  setTimer(run: () => void, ms: number): number
  clearTimer(id: number): void
  // The window's side of a dock state: resizable or not, the pointer passing
  // through, the mask shown or hidden.
  docked(edge: Edge): Promise<void>
  undocked(): Promise<void>
  // The mask was entered: the pointer reaches the window again, the mask goes.
  maskEntered(): Promise<void>
}

export interface Docking {
  state: DockState
  pointerLeft(): void
  pointerEntered(): Promise<void>
  focused(): void
  maskEntered(): Promise<void>
}

// `state` is the caller's (reactive) object; the machine changes it in place.
export function createDocking(port: DockingPort, state: DockState = { edge: null, animate: false, durationMs: 0 }): Docking {
  let pending: number | null = null
  // Bumped by every return, so that a dock already under way when the pointer
  // came back does not land after it.
  let generation = 0

  const cancelPending = () => {
    if (pending !== null) port.clearTimer(pending)
    pending = null
  }

  async function dock(): Promise<void> {
    pending = null
    const mine = generation
    state.animate = true
    const edge = await port.edge()
    const size = await port.outerSize()
    if (mine !== generation) return
    state.durationMs = dockAnimationMs(edge, size, state.durationMs)
    await port.redrawn()
    if (mine !== generation) return
    state.edge = edge
    if (edge) await port.docked(edge)
    else await port.undocked()
  }

  async function undock(animate: boolean): Promise<void> {
    generation++
    cancelPending()
    state.animate = animate
    if (!animate) state.durationMs = 0
    state.edge = null
    await port.undocked()
  }

  return {
    state,
    pointerLeft() {
      cancelPending()
      pending = port.setTimer(() => void dock().catch((error) => console.error('docking failed', error)), DOCK_DELAY_MS)
    },
    pointerEntered: () => undock(true),
    focused() {
      port.setTimer(() => void undock(false).catch((error) => console.error('undocking failed', error)), FOCUS_UNDOCK_DELAY_MS)
    },
    maskEntered: () => port.maskEntered(),
  }
}
