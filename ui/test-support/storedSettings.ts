// The settings table as stored, key to value, for tests on the real SQL service.
import { dbService } from '@/services/dbService'

export async function storedSettingRows(): Promise<Record<string, string>> {
  const rows = await dbService.db.select<{ key: string; value: string }>('SELECT key, value FROM settings ORDER BY key')
  return Object.fromEntries(rows.map((row) => [row.key, row.value]))
}
