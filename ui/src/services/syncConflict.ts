// The failure text of a version conflict and the question it puts to the user.
import dayjs from 'dayjs'

export interface SyncMetadata {
  version: number
  timestamp: number
  size: number
  md5: string
}

export interface SyncConflict {
  kind: 'SYNC_CONFLICT'
  message: string
  data: {
    remote_sync_metadata: SyncMetadata
    local_sync_metadata: SyncMetadata
    local_metadata: SyncMetadata
  }
}

// A conflict is the one failure whose text is a JSON object; anything else
// (or an object that does not read as one) stays a plain failure.
export function parseSyncConflict(failure: unknown): SyncConflict | undefined {
  if (typeof failure !== 'string' || !failure.startsWith('{')) return undefined
  try {
    const parsed = JSON.parse(failure) as SyncConflict
    return parsed && typeof parsed === 'object' && parsed.data ? parsed : undefined
  } catch {
    return undefined
  }
}

// A record without a time (the server holds a database but no record of it)
// has none to show: its 0 would read as 1970.
const shownTime = (seconds: number) => (seconds > 0 ? dayjs(seconds * 1000).format('YYYY-MM-DD HH:mm:ss') : '未知')

export function conflictMessage(conflict: SyncConflict): string {
  return [
    '同步出现版本冲突，请选择采用哪个版本：',
    `云端修改时间：${shownTime(conflict.data.remote_sync_metadata.timestamp)}`,
    `本地修改时间：${shownTime(conflict.data.local_metadata.timestamp)}`,
  ].join('\n')
}

export interface ConflictChoice {
  key: 'push' | 'pull'
  text: string
}

// The versions the user may keep. The server's can come down only with its
// record, which the download is checked against: a database there without one
// (another device's upload cut short) offers the local version alone.
export function conflictChoices(conflict: SyncConflict): ConflictChoice[] {
  const choices: ConflictChoice[] = [{ key: 'push', text: '采用本地版本' }]
  if (conflict.data.remote_sync_metadata?.md5) choices.push({ key: 'pull', text: '采用云端版本' })
  return choices
}
