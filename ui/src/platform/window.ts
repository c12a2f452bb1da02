// Window handles: every window command names its target with a `label` argument.
// Sizes and positions are physical pixels unless a name says otherwise.
import { invoke } from './ipc'
import { listen, type EventCallback, type PellEvents, type UnlistenFn } from './event'

export interface PhysicalPosition {
  x: number
  y: number
}

export interface PhysicalSize {
  width: number
  height: number
}

export interface Monitor {
  name: string | null
  position: PhysicalPosition
  size: PhysicalSize
  scaleFactor: number
}

// Options of the shell's web-view window creation (sizes and positions logical).
export interface WindowOptions {
  url?: string
  title?: string
  width?: number
  height?: number
  minWidth?: number
  minHeight?: number
  maxWidth?: number
  maxHeight?: number
  x?: number
  y?: number
  center?: boolean
  visible?: boolean
  focus?: boolean
  decorations?: boolean
  transparent?: boolean
  shadow?: boolean
  alwaysOnTop?: boolean
  alwaysOnBottom?: boolean
  skipTaskbar?: boolean
  resizable?: boolean
  maximizable?: boolean
  minimizable?: boolean
  closable?: boolean
  fullscreen?: boolean
  maximized?: boolean
  dragDropEnabled?: boolean
  parent?: string | AppWindow
}

// Sent by the shell to the pages that listen to a window's events.
export const WINDOW_MOVED = 'window:moved'
export const WINDOW_RESIZED = 'window:resized'
export const WINDOW_FOCUS_CHANGED = 'window:focus-changed'

type WindowEventName = typeof WINDOW_MOVED | typeof WINDOW_RESIZED | typeof WINDOW_FOCUS_CHANGED

export class AppWindow {
  constructor(readonly label: string) {}

  #call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${command}`, { label: this.label, ...args })
  }

  show(): Promise<void> {
    return this.#call('show')
  }
  hide(): Promise<void> {
    return this.#call('hide')
  }
  close(): Promise<void> {
    return this.#call('close')
  }
  destroy(): Promise<void> {
    return this.#call('destroy')
  }
  minimize(): Promise<void> {
    return this.#call('minimize')
  }
  unminimize(): Promise<void> {
    return this.#call('unminimize')
  }
  maximize(): Promise<void> {
    return this.#call('maximize')
  }
  unmaximize(): Promise<void> {
    return this.#call('unmaximize')
  }
  toggleMaximize(): Promise<void> {
    return this.#call('toggle_maximize')
  }
  setFocus(): Promise<void> {
    return this.#call('set_focus')
  }
  startDragging(): Promise<void> {
    return this.#call('start_dragging')
  }
  isVisible(): Promise<boolean> {
    return this.#call('is_visible')
  }
  isMinimized(): Promise<boolean> {
    return this.#call('is_minimized')
  }
  isMaximized(): Promise<boolean> {
    return this.#call('is_maximized')
  }
  isFocused(): Promise<boolean> {
    return this.#call('is_focused')
  }
  isResizable(): Promise<boolean> {
    return this.#call('is_resizable')
  }
  isAlwaysOnTop(): Promise<boolean> {
    return this.#call('is_always_on_top')
  }
  scaleFactor(): Promise<number> {
    return this.#call('scale_factor')
  }
  outerSize(): Promise<PhysicalSize> {
    return this.#call('outer_size')
  }
  innerSize(): Promise<PhysicalSize> {
    return this.#call('inner_size')
  }
  outerPosition(): Promise<PhysicalPosition> {
    return this.#call('outer_position')
  }
  innerPosition(): Promise<PhysicalPosition> {
    return this.#call('inner_position')
  }
  currentMonitor(): Promise<Monitor | null> {
    return this.#call('current_monitor')
  }
  title(): Promise<string> {
    return this.#call('title')
  }
  theme(): Promise<string> {
    return this.#call('theme')
  }
  setPosition(position: PhysicalPosition): Promise<void> {
    return this.#call('set_position', { value: { type: 'Physical', x: position.x, y: position.y } })
  }
  setSize(size: PhysicalSize): Promise<void> {
    return this.#call('set_size', { value: { type: 'Physical', width: size.width, height: size.height } })
  }
  setAlwaysOnTop(value: boolean): Promise<void> {
    return this.#call('set_always_on_top', { value })
  }
  setAlwaysOnBottom(value: boolean): Promise<void> {
    return this.#call('set_always_on_bottom', { value })
  }
  setSkipTaskbar(value: boolean): Promise<void> {
    return this.#call('set_skip_taskbar', { value })
  }
  setResizable(value: boolean): Promise<void> {
    return this.#call('set_resizable', { value })
  }
  setIgnoreCursorEvents(value: boolean): Promise<void> {
    return this.#call('set_ignore_cursor_events', { value })
  }

  // The shell hands each window's own page its events; another window's events
  // come through a subscription that names that window.
  onMoved(handler: EventCallback<PhysicalPosition>): Promise<UnlistenFn> {
    return this.#onWindowEvent(WINDOW_MOVED, handler)
  }
  onResized(handler: EventCallback<PhysicalSize>): Promise<UnlistenFn> {
    return this.#onWindowEvent(WINDOW_RESIZED, handler)
  }
  onFocusChanged(handler: EventCallback<boolean>): Promise<UnlistenFn> {
    return this.#onWindowEvent(WINDOW_FOCUS_CHANGED, handler)
  }

  #onWindowEvent<K extends WindowEventName>(event: K, handler: EventCallback<PellEvents[K]>): Promise<UnlistenFn> {
    return this.label === currentWindowLabel() ? listen(event, handler) : listen(event, handler, { target: this.label })
  }
}

export function currentWindowLabel(): string {
  return window.__PELL_WINDOW__?.label ?? 'main'
}

export function getCurrentWindow(): AppWindow {
  return new AppWindow(currentWindowLabel())
}

function allWindowLabels(): Promise<string[]> {
  return invoke<string[]>('plugin:window|get_all_windows')
}

// The window with this label, or null when none exists.
export async function getWindow(label: string): Promise<AppWindow | null> {
  const labels = await allWindowLabels()
  return labels.includes(label) ? new AppWindow(label) : null
}

// Resolves once the shell has created the window; rejects with its failure text.
export async function createWindow(label: string, options: WindowOptions): Promise<AppWindow> {
  const { parent, ...rest } = options
  const parentLabel = parent instanceof AppWindow ? parent.label : parent
  await invoke('plugin:webview|create_webview_window', {
    options: { ...rest, label, ...(parentLabel ? { parent: parentLabel } : {}) },
  })
  return new AppWindow(label)
}

export function primaryMonitor(): Promise<Monitor | null> {
  return invoke<Monitor | null>('plugin:window|primary_monitor')
}

export function availableMonitors(): Promise<Monitor[]> {
  return invoke<Monitor[]>('plugin:window|available_monitors')
}
