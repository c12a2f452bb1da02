// The windows other than "main": their creation options, their openers and the
// geometry they keep in settings.json (logical pixels).
import { useDebounceFn } from '@vueuse/core'
import { getCurrentWindow, getWindow, primaryMonitor, type UnlistenFn, type WindowOptions } from '@/platform'
import { settingsStore } from './settingsStore'
import { settingService } from './settingService'
import { isSettingOn } from '@/utils/settingKeys'
import {
  clampWindowPosition,
  closeWindow,
  getCenterPosition,
  getSidePosition,
  limitWindowSize,
  openWindow,
} from './windowService'

export type WindowLabel = 'main' | 'overview' | 'mini' | 'mask' | 'setting' | 'draft' | 'ai'

// Every window of ours draws its own frame on a transparent background.
const frameless: WindowOptions = { dragDropEnabled: false, decorations: false, transparent: true, shadow: false }

export const windowOptions = {
  overview: {
    ...frameless,
    title: 'Pell 待办总览',
    url: '/overview',
    width: 1000,
    height: 800,
    minWidth: 800,
    minHeight: 600,
  },
  mini: {
    ...frameless,
    title: 'Pell 待办浮窗',
    url: '/mini',
    width: 300,
    height: 184,
    minWidth: 200,
    minHeight: 90,
    maxWidth: 600,
    visible: false,
    maximizable: false,
    minimizable: false,
    skipTaskbar: true,
    focus: false,
  },
  mask: {
    ...frameless,
    title: 'Pell 待办遮罩',
    url: '/mask',
    width: 300,
    height: 184,
    alwaysOnTop: true,
    resizable: false,
    visible: false,
    minimizable: false,
    skipTaskbar: true,
    focus: false,
  },
  setting: {
    ...frameless,
    title: 'Pell 待办设置',
    url: '/setting',
    width: 400,
    height: 450,
    minWidth: 400,
    minHeight: 450,
    alwaysOnTop: true,
    parent: 'main',
  },
  draft: {
    ...frameless,
    title: 'Pell 收集箱',
    url: '/draft',
    width: 400,
    height: 600,
    minWidth: 400,
    minHeight: 600,
    alwaysOnTop: true,
    parent: 'main',
  },
  ai: {
    ...frameless,
    title: 'Pell 待办 AI',
    url: '/ai',
    width: 1000,
    height: 800,
    minWidth: 800,
    minHeight: 600,
    center: true,
  },
} satisfies Record<Exclude<WindowLabel, 'main'>, WindowOptions>

export const GEOMETRY_KEYS = {
  overviewPosition: 'overviewWindowPosition',
  overviewSize: 'overviewWindowSize',
  miniPosition: 'miniWindowPosition',
  miniSize: 'miniWindowSize',
} as const

interface StoredPosition {
  x?: number
  y?: number
  maximized?: boolean
}

interface StoredSize {
  width?: number
  height?: number
}

const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value)

// A stored position or size counts only with both of its numbers.
async function storedPosition(key: string): Promise<{ x: number; y: number; maximized?: boolean } | null> {
  const value = await settingsStore.get<StoredPosition>(key)
  if (!value || !isNumber(value.x) || !isNumber(value.y)) return null
  return { x: value.x, y: value.y, maximized: value.maximized }
}

async function storedSize(key: string): Promise<{ width: number; height: number } | null> {
  const value = await settingsStore.get<StoredSize>(key)
  if (!value || !isNumber(value.width) || !isNumber(value.height)) return null
  return { width: value.width, height: value.height }
}

export async function openOverviewWindow(): Promise<void> {
  const [position, size] = await Promise.all([
    storedPosition(GEOMETRY_KEYS.overviewPosition),
    storedSize(GEOMETRY_KEYS.overviewSize),
  ])
  const options: WindowOptions = { ...windowOptions.overview, center: !position }
  if (position) Object.assign(options, { x: position.x, y: position.y, maximized: position.maximized === true })
  if (size) Object.assign(options, size)
  await openWindow('overview', options)
}

export interface MiniWindowFlags {
  alwaysOnBottom?: boolean
  alwaysOnTop?: boolean
}

// Near the primary monitor's lower right corner (1920 x 1080 at scale 1 without one).
export function defaultMiniPosition(monitor: { size: { width: number; height: number }; scaleFactor: number } | null) {
  const s = monitor?.scaleFactor ?? 1
  const width = monitor?.size.width ?? 1920
  const height = monitor?.size.height ?? 1080
  return { x: width / s - 300 - 50, y: height / s - 184 - 100 }
}

export async function openMiniWindow(flags: MiniWindowFlags = {}): Promise<void> {
  const [position, size] = await Promise.all([
    storedPosition(GEOMETRY_KEYS.miniPosition),
    storedSize(GEOMETRY_KEYS.miniSize),
  ])
  const place = position ? { x: position.x, y: position.y } : defaultMiniPosition(await primaryMonitor())
  await openWindow(
    'mini',
    {
      ...windowOptions.mini,
      ...place,
      ...(size ?? {}),
      alwaysOnBottom: flags.alwaysOnBottom,
      alwaysOnTop: flags.alwaysOnTop,
    },
    {
      onCreated: async () => {
        const mini = await getWindow('mini')
        if (!mini) return
        if (flags.alwaysOnBottom) {
          await mini.setAlwaysOnTop(false)
          await mini.setAlwaysOnBottom(true)
        }
        void mini.show()
        await openWindow('mask', windowOptions.mask)
      },
      onDestroy: () => closeWindow('mask'),
    },
  )
}

// Closing the settings window runs the opener's automatic postponing (the to-do
// store's `autoPostponeTodos`) when the setting asks for it.
export async function openSettingWindow(autoPostpone?: () => unknown): Promise<void> {
  const position = await getCenterPosition(windowOptions.setting.width, windowOptions.setting.height)
  await openWindow(
    'setting',
    { ...windowOptions.setting, ...position },
    {
      onDestroy: async () => {
        const setting = await settingService.getSetting()
        if (isSettingOn(setting, 'postponeAuto')) await autoPostpone?.()
      },
    },
  )
}

export async function openDraftWindow(): Promise<void> {
  const position = await getSidePosition(windowOptions.draft.width, 600)
  await openWindow('draft', { ...windowOptions.draft, ...position })
}

export async function toggleDraftWindow(): Promise<void> {
  const draft = await getWindow('draft')
  if (draft && (await draft.isVisible())) {
    await closeWindow('draft', 5000)
    return
  }
  await openDraftWindow()
}

export async function openAiWindow(): Promise<void> {
  await openWindow('ai', windowOptions.ai)
}

interface GeometryRules {
  positionKey: string
  sizeKey: string
  // Runs before a move is stored (and answers extra members of the stored position).
  beforeMove?: () => Promise<Record<string, unknown> | void>
  beforeResize?: () => Promise<void>
}

// Stores the window's moves and resizes in logical pixels, saving settings.json
// 200 ms after the last change.
async function watchGeometry(rules: GeometryRules): Promise<UnlistenFn> {
  const win = getCurrentWindow()
  const save = useDebounceFn(() => {
    settingsStore.save().catch((error) => console.error('saving settings.json failed', error))
  }, 200)
  const offMoved = await win.onMoved(async ({ payload }) => {
    const extra = (await rules.beforeMove?.()) ?? {}
    const scale = await win.scaleFactor()
    await settingsStore.set(rules.positionKey, { x: payload.x / scale, y: payload.y / scale, ...extra })
    void save()
  })
  const offResized = await win.onResized(async ({ payload }) => {
    await rules.beforeResize?.()
    const scale = await win.scaleFactor()
    await settingsStore.set(rules.sizeKey, { width: payload.width / scale, height: payload.height / scale })
    void save()
  })
  return () => {
    offMoved()
    offResized()
  }
}

// In the overview window's page: its position with the maximised flag, and its size.
export function watchOverviewGeometry(): Promise<UnlistenFn> {
  return watchGeometry({
    positionKey: GEOMETRY_KEYS.overviewPosition,
    sizeKey: GEOMETRY_KEYS.overviewSize,
    beforeMove: async () => ({ maximized: await getCurrentWindow().isMaximized() }),
  })
}

// In the mini window's page: kept on the primary monitor and within its monitor's size.
export function watchMiniGeometry(): Promise<UnlistenFn> {
  return watchGeometry({
    positionKey: GEOMETRY_KEYS.miniPosition,
    sizeKey: GEOMETRY_KEYS.miniSize,
    beforeMove: async () => {
      await clampWindowPosition()
      await limitWindowSize()
    },
    beforeResize: limitWindowSize,
  })
}
