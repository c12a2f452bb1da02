// The page's handle on the host's store file "settings.json", opened on first use.
import { invoke } from '@/platform'

export const SETTINGS_FILE = 'settings.json'

class SettingsStore {
  #rid: Promise<number> | null = null

  #resource(): Promise<number> {
    if (!this.#rid) {
      this.#rid = invoke<number>('plugin:store|load', { path: SETTINGS_FILE })
      // A failed opening is tried again by the next operation.
      this.#rid.catch(() => (this.#rid = null))
    }
    return this.#rid
  }

  async get<T = unknown>(key: string): Promise<T | undefined> {
    const rid = await this.#resource()
    const [value, exists] = await invoke<[T, boolean]>('plugin:store|get', { rid, key })
    return exists ? value : undefined
  }

  async set(key: string, value: unknown): Promise<void> {
    const rid = await this.#resource()
    await invoke('plugin:store|set', { rid, key, value })
  }

  async save(): Promise<void> {
    const rid = await this.#resource()
    await invoke('plugin:store|save', { rid })
  }
}

export const settingsStore = new SettingsStore()
