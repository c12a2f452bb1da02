// The host's key-value store files ("plugin:store|*"); one store per file in the
// process, shared with the host. Paths are relative to the application config directory.
import { invoke } from './ipc'

export interface StoreLoadOptions {
  // false: no automatic saving; a number: the delay in milliseconds.
  autoSave?: boolean | number
  defaults?: Record<string, unknown>
}

export class Store {
  private constructor(readonly rid: number) {}

  static async load(path: string, options: StoreLoadOptions = {}): Promise<Store> {
    return new Store(await invoke<number>('plugin:store|load', { path, options }))
  }

  // The open store of that file, or null when it is not open.
  static async get(path: string): Promise<Store | null> {
    const rid = await invoke<number | null>('plugin:store|get_store', { path })
    return rid === null ? null : new Store(rid)
  }

  #call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:store|${command}`, { rid: this.rid, ...args })
  }

  async get<T = unknown>(key: string): Promise<T | undefined> {
    const [value, exists] = await this.#call<[T, boolean]>('get', { key })
    return exists ? value : undefined
  }
  set(key: string, value: unknown): Promise<void> {
    return this.#call('set', { key, value })
  }
  has(key: string): Promise<boolean> {
    return this.#call('has', { key })
  }
  delete(key: string): Promise<boolean> {
    return this.#call('delete', { key })
  }
  clear(): Promise<void> {
    return this.#call('clear')
  }
  reset(): Promise<void> {
    return this.#call('reset')
  }
  keys(): Promise<string[]> {
    return this.#call('keys')
  }
  values(): Promise<unknown[]> {
    return this.#call('values')
  }
  entries<T = unknown>(): Promise<[string, T][]> {
    return this.#call('entries')
  }
  length(): Promise<number> {
    return this.#call('length')
  }
  reload(): Promise<void> {
    return this.#call('reload')
  }
  save(): Promise<void> {
    return this.#call('save')
  }
}
