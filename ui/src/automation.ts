// Only in a program started with --automation: the page's services for end-to-end
// tests, beside the platform module's window.__pell.
import * as windowService from './services/windowService'
import * as windowOpeners from './services/windowOpeners'
import * as shortcut from './services/shortcut'
import * as date from './lib/date'
import { notify } from './services/notification'
import { showToast } from './services/toast'
import { showConfirm } from './services/confirm'
import { copyToClipboard } from './services/clipboard'
import { downloadFile } from './services/download'
import { dbService, flushDatabase, reloadDatabase } from './services/dbService'
import { settingService } from './services/settingService'
import { settingsStore } from './services/settingsStore'
import { todoService } from './services/todoService'
import { todoRepeatItemService } from './services/todoRepeatItemService'
import { useSettingStore } from './stores/setting'
import { useStatusStore } from './stores/status'
import { useCalendarStore } from './stores/calendar'
import { useTodoStore } from './stores/todo'
import { useDraftTodoStore } from './stores/draftTodo'
import { moveDraftToDate, moveTodoToInbox } from './stores/inboxMoves'
import { getTodosForExport } from './stores/todoExport'
import { toHtml } from './utils/formats'

declare global {
  interface Window {
    __pellPage?: Record<string, unknown>
  }
}

window.__pellPage = {
  ...windowService,
  ...windowOpeners,
  ...shortcut,
  date,
  notify,
  showToast,
  showConfirm,
  copyToClipboard,
  downloadFile,
  dbService,
  flushDatabase,
  reloadDatabase,
  settingService,
  settingsStore,
  todoService,
  todoRepeatItemService,
  settingStore: () => useSettingStore(),
  statusStore: () => useStatusStore(),
  calendarStore: () => useCalendarStore(),
  todoStore: () => useTodoStore(),
  draftTodoStore: () => useDraftTodoStore(),
  moveTodoToInbox,
  moveDraftToDate,
  getTodosForExport,
  toHtml,
}
