// The WebDAV settings as the companion mobile app reads them (`SyncConfig`):
// built from the settings for sharing, and checked when a shared text comes
// back. The password travels in it on purpose: the app needs it to reach the
// same folder. Never log a config or its text.
import QRCode from 'qrcode'
import type { Setting } from '@/utils/settingKeys'

export const SYNC_INTERVALS = ['-1', '30', '60', '300'] as const

export interface SyncConfig {
  protocol: 'webdav'
  url: string
  username: string
  password: string
  interval?: string
}

// The settings' config when WebDAV is chosen, otherwise null. Key order is part
// of the shared text: protocol, url, username, password, interval (left out
// when the setting is absent).
export function syncConfigFrom(setting: Setting): SyncConfig | null {
  const sync = setting.sync
  if (sync?.protocol !== 'webdav') return null
  const config: SyncConfig = {
    protocol: 'webdav',
    url: sync.url ?? '',
    username: sync.username ?? '',
    password: sync.password ?? '',
  }
  if (sync.interval !== undefined && sync.interval !== null) config.interval = sync.interval
  return config
}

// The QR code carries the compact text, the clipboard the one indented by two spaces.
export function syncConfigText(config: SyncConfig, form: 'compact' | 'indented'): string {
  return form === 'compact' ? JSON.stringify(config) : JSON.stringify(config, null, 2)
}

// Error correction M, 256 px wide, no quiet zone, black modules on white.
export const QR_OPTIONS = {
  errorCorrectionLevel: 'M',
  type: 'image/png',
  width: 256,
  margin: 0,
  color: { dark: '#000000ff', light: '#ffffffff' },
} as const

// A PNG data address of the config's QR code.
export function syncConfigQrCode(config: SyncConfig): Promise<string> {
  return QRCode.toDataURL(syncConfigText(config, 'compact'), QR_OPTIONS)
}

export const IMPORT_MESSAGES = {
  blank: '请输入配置 JSON',
  notJson: 'JSON 格式错误，请检查配置格式',
  invalid: '配置格式不正确，请检查 JSON 格式和必填字段',
} as const

export type ImportedSync = Required<SyncConfig>

export type ImportResult = { ok: true; sync: ImportedSync } | { ok: false; message: string }

const isText = (value: unknown): value is string => typeof value === 'string'

function acceptedInterval(interval: unknown): interval is string | undefined {
  return interval === undefined || interval === '' || (SYNC_INTERVALS as readonly unknown[]).includes(interval)
}

// Reads a pasted config. Accepted: an object with `protocol` "webdav", texts
// `url`, `username`, `password` (url and username not blank), and `interval`
// absent, empty or one of the offered choices. The values are kept as they
// came (not trimmed); a missing or empty interval becomes "30".
export function parseSyncConfig(text: string): ImportResult {
  const trimmed = text.trim()
  if (trimmed === '') return { ok: false, message: IMPORT_MESSAGES.blank }
  let value: unknown
  try {
    value = JSON.parse(trimmed)
  } catch {
    return { ok: false, message: IMPORT_MESSAGES.notJson }
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    return { ok: false, message: IMPORT_MESSAGES.invalid }
  }
  const { protocol, url, username, password, interval } = value as Record<string, unknown>
  const valid =
    protocol === 'webdav' &&
    isText(url) &&
    isText(username) &&
    isText(password) &&
    url.trim() !== '' &&
    username.trim() !== '' &&
    acceptedInterval(interval)
  if (!valid) return { ok: false, message: IMPORT_MESSAGES.invalid }
  return {
    ok: true,
    sync: { protocol, url, username, password, interval: interval === undefined || interval === '' ? '30' : interval },
  }
}

// The whole settings object with `sync` replaced: what an accepted import saves.
export function settingWithSync(setting: Setting, sync: ImportedSync): Setting {
  return { ...setting, sync }
}
