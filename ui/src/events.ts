// Every event that crosses the pages, with its payload. All of them are global:
// each window's page receives them, the sender's included (`emitTo` aside).
import type { DraftTodo } from '@/types/draftTodo'
import {
  WINDOW_FOCUS_CHANGED,
  WINDOW_MOVED,
  WINDOW_RESIZED,
  type PhysicalPosition,
  type PhysicalSize,
} from '@/platform/window'
import type { Todo } from '@/types/todo'

export const DB_EXECUTED = 'db-executed'
export const DB_RELOADED = 'db-reloaded'
export const SETTING_UPDATED = 'setting-updated'
export const TODOS_UPDATED = 'todos-updated'
export const TODOS_POSTPONED = 'todos-postponed'
export const TODO_REMOVED = 'todo-removed'
export const DRAFT_TODOS_UPDATED = 'draft-todos-updated'
export const DRAFT_TODO_REMOVED = 'draft-todo-removed'
export const DRAGGING_TODO = 'dragging-todo'
// To the main window only: append a to-do and open its editor.
export const ADD_TODO = 'add-todo'
export const SHORTCUT_UPDATED = 'shortcut-updated'
// From the host, to the page whose download (an export file) could not be written.
export const DOWNLOAD_FAILED = 'download-failed'
export const MINI_WINDOW_READY = 'mini-window-ready'
export const MASK_WINDOW_MOUSE_ENTER = 'mask-window-mouse-enter'
export const MASK_WINDOW_MOUSE_LEAVE = 'mask-window-mouse-leave'

// Sent by the tray menu, with the empty text as payload.
export const TRAY_TOGGLE_MINI_WINDOW = 'toggle-mini-window'
export const TRAY_SHOW_OVERVIEW_WINDOW = 'show-overview-window'
export const TRAY_SETTING = 'setting'
export const TRAY_QUIT = 'quit'
// From the main page once it listens for the tray's 退出: the host then leaves
// the quit to it instead of ending the program at once.
export const QUIT_CLAIMED = 'quit-claimed'

// Before a quit, every page saves what it holds unsaved once more; each page
// tells how many of its changes are still not stored, then and whenever that
// number changes.
export const SAVE_BEFORE_QUIT = 'save-before-quit'
export const UNSAVED_COUNT = 'unsaved-count'

export interface UnsavedCount {
  label: string
  count: number
}

export type DestroyWindowEvent = `destroy-window:${string}`

export const destroyWindowEvent = (label: string): DestroyWindowEvent => `destroy-window:${label}`

// A store's whole list and the label of the window whose store sent it.
export interface ListAnnouncement<T> {
  todos: T[]
  label: string
}

export type TodosUpdatedPayload = ListAnnouncement<Todo>
export type DraftTodosUpdatedPayload = ListAnnouncement<DraftTodo>

export interface DownloadFailure {
  // The file's path, or its name when it had none yet.
  file: string
  // The system's text.
  message: string
}

export interface DraggingPayload {
  todo?: Todo | DraftTodo
}

// Events without a payload carry `undefined` here (null on the wire). The
// platform's event module routes them by this table.
declare module '@/platform/event' {
  interface PellEvents {
    [DB_EXECUTED]: undefined
    [DB_RELOADED]: undefined
    [SETTING_UPDATED]: undefined
    [TODOS_UPDATED]: TodosUpdatedPayload
    [TODOS_POSTPONED]: undefined
    [TODO_REMOVED]: Todo
    [DRAFT_TODOS_UPDATED]: DraftTodosUpdatedPayload
    [DRAFT_TODO_REMOVED]: DraftTodo
    [DRAGGING_TODO]: DraggingPayload
    [ADD_TODO]: undefined
    [SHORTCUT_UPDATED]: undefined
    [DOWNLOAD_FAILED]: DownloadFailure
    [MINI_WINDOW_READY]: undefined
    [MASK_WINDOW_MOUSE_ENTER]: undefined
    [MASK_WINDOW_MOUSE_LEAVE]: undefined
    [TRAY_TOGGLE_MINI_WINDOW]: string
    [TRAY_SHOW_OVERVIEW_WINDOW]: string
    [TRAY_SETTING]: string
    [TRAY_QUIT]: string
    [QUIT_CLAIMED]: undefined
    [SAVE_BEFORE_QUIT]: undefined
    [UNSAVED_COUNT]: UnsavedCount
    [WINDOW_MOVED]: PhysicalPosition
    [WINDOW_RESIZED]: PhysicalSize
    [WINDOW_FOCUS_CHANGED]: boolean
    [name: DestroyWindowEvent]: undefined
  }
}
