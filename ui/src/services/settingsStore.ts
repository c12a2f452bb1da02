// The page's handle on the host's store file "settings.json", opened on first use.
import { Store } from '@/platform'

export const SETTINGS_FILE = 'settings.json'

class SettingsStore {
  #store: Promise<Store> | null = null

  #open(): Promise<Store> {
    if (!this.#store) {
      this.#store = Store.load(SETTINGS_FILE)
      // A failed opening is tried again by the next operation.
      this.#store.catch(() => (this.#store = null))
    }
    return this.#store
  }

  // Lets go of the handle: the next operation opens the file again. For a host
  // started anew under the page, whose resource ids name nothing any more (the
  // tests' SQL bridge does that on every reset).
  forget(): void {
    this.#store = null
  }

  async get<T = unknown>(key: string): Promise<T | undefined> {
    return (await this.#open()).get<T>(key)
  }

  async set(key: string, value: unknown): Promise<void> {
    await (await this.#open()).set(key, value)
  }

  async save(): Promise<void> {
    await (await this.#open()).save()
  }
}

export const settingsStore = new SettingsStore()
