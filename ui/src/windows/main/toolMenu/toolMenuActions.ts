// What the tool menu's entries do to the listed to-dos of the main window.
import { toRaw } from 'vue'
import { reportFailure } from '@/components/todo/editableStore'
import { copyToClipboard, readClipboardText } from '@/services/clipboard'
import { showConfirm } from '@/services/confirm'
import { downloadFile } from '@/services/download'
import { showToast } from '@/services/toast'
import { showTodoRangePicker } from '@/services/todoRangePicker'
import { openSettingWindow } from '@/services/windowOpeners'
import { useCalendarStore } from '@/stores/calendar'
import { useTodoStore } from '@/stores/todo'
import { batchMoveToToday, batchRemove, batchSetCompleted } from '@/components/todo/batchOperations'
import { getTodosForExport } from '@/stores/todoExport'
import { parseTodosText, toCsv, toHtml, toMarkdown, toTextList, type FormatTodo } from '@/utils/formats'
import { exportFileName } from '@/utils/formats/todoRange'
import { importRefusal } from '@/utils/importLimit'
import { postponeOverdue } from '@/components/todo/postponeNotice'

type Extension = 'md' | 'html' | 'csv'

const EXPORTS: Record<string, { title: string; extension: Extension; type: string; format: (list: FormatTodo[]) => string }> = {
  'export-markdown': { title: '导出 Markdown', extension: 'md', type: 'text/markdown', format: (list) => toMarkdown(list, true) },
  'export-html': { title: '导出 HTML', extension: 'html', type: 'text/html', format: toHtml },
  'export-csv': { title: '导出 CSV', extension: 'csv', type: 'text/csv', format: toCsv },
}

export function useToolMenuActions() {
  const store = useTodoStore()
  const calendar = useCalendarStore()
  // Copies and exports read the plain records; the batch changes are handed the
  // list's own, so that every row they tick or move is drawn again.
  const listed = () => toRaw(store.todos)
  const listedToChange = () => [...store.todos]

  async function moveToToday(): Promise<void> {
    await batchMoveToToday(listedToChange())
    await calendar.loadCurrentWeekUncompletedTodosCount()
    calendar.setCurrentDate()
  }

  async function importFromClipboard(): Promise<void> {
    const text = (await readClipboardText()).trim()
    if (text === '') return
    const answer = await showConfirm({
      title: '导入待办',
      message: '确定导入以下待办？',
      type: 'secondary',
      textarea: true,
      initialTextareaValue: text,
    })
    if (!answer || answer.value.trim() === '') return
    const parsed = parseTodosText(answer.value, store.generateId, calendar.currentDate, store.todos.length + 1)
    const refusal = importRefusal(parsed.length)
    if (refusal) {
      showToast({ message: refusal, type: 'error' })
      return
    }
    await store.addTodos(parsed)
    showToast({ message: `已将 ${parsed.length} 条待办导入！`, type: 'success' })
  }

  function exportRange(key: string): void {
    const target = EXPORTS[key]
    showTodoRangePicker({
      title: target.title,
      onConfirm: async (range) => {
        const list = await getTodosForExport(range.startDate, range.endDate)
        downloadFile(target.format(list), exportFileName(range, target.extension), target.type)
      },
    })
  }

  const runs: Record<string, () => unknown> = {
    'move-to-today': moveToToday,
    'all-completed': () => batchSetCompleted(listedToChange(), true),
    'all-uncompleted': () => batchSetCompleted(listedToChange(), false),
    'all-remove': () => batchRemove(listedToChange()),
    'copy-markdown': () => copyToClipboard(toMarkdown(listed(), false)),
    'copy-text': () => copyToClipboard(toTextList(listed())),
    'import-clipboard': importFromClipboard,
    'export-markdown': () => exportRange('export-markdown'),
    'export-html': () => exportRange('export-html'),
    'export-csv': () => exportRange('export-csv'),
    setting: () => openSettingWindow(() => postponeOverdue(store)),
  }

  function run(key: string, label: string): void {
    void Promise.resolve()
      .then(runs[key])
      .catch(reportFailure(label))
  }

  return { run }
}
