// Moving the data files to another folder: the host tests the folder and copies
// the files, the new folder is recorded, then the database is reopened there.
import { changeDataDir, checkDataDir, cleanDataDir, resolveDirectory, type DataDirAction } from '@/platform'
import { sameFolderText, withTrailingSeparator } from '@/lib/folderPath'
import { showConfirm } from '@/services/confirm'
import { flushDatabase, reloadDatabase } from '@/services/dbService'
import { settingsStore } from '@/services/settingsStore'
import { showToast } from '@/services/toast'
import { useStatusStore } from '@/stores/status'

// The host's refusal of a folder that is the one in use (under another name).
const HOST_SAME_FOLDER = 'The target directory is the current data directory.'
export const SAME_FOLDER_MESSAGE = '新目录就是当前数据目录，无需切换'

async function currentDataDir(): Promise<string> {
  const stored = await settingsStore.get<string>('dataDir')
  return typeof stored === 'string' ? stored : resolveDirectory('AppConfig')
}

async function recordDataDir(folder: string): Promise<void> {
  await settingsStore.set('dataDir', folder)
  await settingsStore.save()
}

// The action for the host, or null when the user cancelled.
async function confirmMove(check: 'existed' | 'ok'): Promise<{ action?: DataDirAction } | null> {
  if (check === 'existed') {
    const answer = await showConfirm({
      title: '修改数据目录',
      message: '新目录下已存在数据文件！',
      type: 'destructive',
      confirmButtons: [
        { key: 'skip', text: '跳过（使用新目录数据文件）' },
        { key: 'replace', text: '替换（使用旧目录数据文件）' },
      ],
      cancelButtonText: '取消',
    })
    return answer ? { action: answer.key as DataDirAction } : null
  }
  const answer = await showConfirm({ title: '修改数据目录', message: '确定要修改数据目录吗？', type: 'destructive' })
  return answer ? {} : null
}

// Not awaited by the move: the files stay unless the user asks to clean.
async function offerClean(old: string): Promise<void> {
  const answer = await showConfirm({
    title: '清理',
    message: '是否清理旧数据目录？',
    type: 'destructive',
    confirmButtons: [{ key: 'confirm', text: '清理' }],
    cancelButtonText: '保留',
  })
  if (answer?.key !== 'confirm') return
  try {
    await cleanDataDir(old)
  } catch (error) {
    console.warn('cleaning the old data directory failed', error)
    showToast({ message: '数据目录清理失败，请手动删除', type: 'error' })
  }
}

const sameFolder = () => showToast({ message: SAME_FOLDER_MESSAGE, type: 'info' })

// A folder that holds a database may still be the one in use through a link.
// The host knows: `change` with "skip" into a folder that holds a database does
// nothing at all but refuse the folder in use.
async function isFolderInUse(old: string, target: string): Promise<boolean> {
  try {
    await changeDataDir(old, target, 'skip')
    return false
  } catch (error) {
    return error === HOST_SAME_FOLDER
  }
}

export async function moveDataDir(chosen: string): Promise<void> {
  const target = withTrailingSeparator(chosen)
  const old = await currentDataDir()
  // Copying the database onto itself and cleaning the "old" folder would lose it.
  if (sameFolderText(target, old)) return sameFolder()

  const check = await checkDataDir(target)
  if (check === 'forbidden') return showToast({ message: '新目录没有写入权限', type: 'error' })
  if (check === 'existed' && (await isFolderInUse(old, target))) return sameFolder()
  const confirmed = await confirmMove(check)
  if (!confirmed) return

  try {
    await flushDatabase()
    await changeDataDir(old, target, confirmed.action)
  } catch (error) {
    if (error === HOST_SAME_FOLDER) return sameFolder()
    return showToast({ message: '数据目录切换失败：' + String(error), type: 'error' })
  }
  // The host has recorded a folder it copied into already; "skip" copies
  // nothing, so the folder is recorded here, before the database opens there.
  await recordDataDir(target)
  try {
    await reloadDatabase(target)
  } catch (error) {
    console.warn('opening the moved database failed', error)
    await reloadDatabase(old).catch((again) => console.error('reopening the old database failed', again))
    await recordDataDir(old)
    return showToast({ message: '数据库文件加载失败，已还原', type: 'error' })
  }
  useStatusStore().saveStatus({ dataDir: target })
  void offerClean(old)
}
