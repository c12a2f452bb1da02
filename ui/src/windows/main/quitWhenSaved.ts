// The tray's 退出, decided by the main page: every page saves once more what it
// holds unsaved; when anything is still not stored, a box names how many changes
// a quit would lose and the user stays or quits anyway.
import { onUnmounted } from 'vue'
import { QUIT_CLAIMED, SAVE_BEFORE_QUIT, TRAY_QUIT, UNSAVED_COUNT } from '@/events'
import { logFailure } from '@/lib/logFailure'
import { currentWindowLabel, emit, exitProgram, listen, type UnlistenFn } from '@/platform'
import { showConfirm } from '@/services/confirm'
import { retrySaves, unsavedCount } from '@/services/saveNotice'
import { showWindow } from '@/services/windowService'

// How long the pages holding unsaved changes have to answer: one more save
// against a held database waits out the host's busy time-out first.
const ANSWER_LIMIT_MS = 15000

export function useQuitWhenSaved(): void {
  // What the other pages last told of their unsaved changes.
  const others = new Map<string, number>()
  let awaited: { labels: Set<string>; done: () => void } | null = null
  let quitting = false

  const othersCount = () => [...others.values()].reduce((sum, count) => sum + count, 0)

  // Resolves once each page that held changes has answered, or at the limit.
  function answersOf(labels: Set<string>): Promise<void> {
    if (labels.size === 0) return Promise.resolve()
    return new Promise((resolve) => {
      const timer = setTimeout(done, ANSWER_LIMIT_MS)
      function done(): void {
        clearTimeout(timer)
        awaited = null
        resolve()
      }
      awaited = { labels, done }
    })
  }

  async function quit(): Promise<void> {
    if (quitting) return
    quitting = true
    try {
      const labels = new Set([...others].filter(([, count]) => count > 0).map(([label]) => label))
      const answered = answersOf(labels)
      await emit(SAVE_BEFORE_QUIT)
      await retrySaves()
      await answered
      const lost = unsavedCount() + othersCount()
      if (lost > 0) {
        await showWindow('main')
        const answer = await showConfirm({
          title: '退出',
          message: `还有 ${lost} 条修改没有保存到数据库，现在退出会丢失它们。`,
          type: 'destructive',
          confirmButtons: [{ key: 'quit', text: '仍然退出' }],
          cancelButtonText: '留下',
        })
        if (answer?.key !== 'quit') return
      }
      await exitProgram(0)
    } finally {
      quitting = false
    }
  }

  const offs: Array<Promise<UnlistenFn>> = [
    listen(UNSAVED_COUNT, (event) => {
      const { label, count } = event.payload
      if (label === currentWindowLabel()) return
      others.set(label, count)
      awaited?.labels.delete(label)
      if (awaited?.labels.size === 0) awaited.done()
    }),
    listen(TRAY_QUIT, () => void quit().catch(logFailure('quitting'))),
  ]
  // Until the host hears this, its tray quits at once (a page still loading hears nothing).
  void offs[1].then(() => emit(QUIT_CLAIMED)).catch(logFailure('claiming the quit'))
  onUnmounted(() => offs.forEach((off) => void off.then((unlisten) => unlisten())))
}
