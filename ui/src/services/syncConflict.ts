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

const shownTime = (seconds: number) => dayjs(seconds * 1000).format('YYYY-MM-DD HH:mm:ss')

export function conflictMessage(conflict: SyncConflict): string {
  return [
    '同步出现版本冲突，请选择采用哪个版本：',
    `云端修改时间：${shownTime(conflict.data.remote_sync_metadata.timestamp)}`,
    `本地修改时间：${shownTime(conflict.data.local_metadata.timestamp)}`,
  ].join('\n')
}
