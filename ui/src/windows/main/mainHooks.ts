// Work of the main window that other parts of the interface provide: the update
// checks and the synchronisation runner. Until they are in place these do nothing.
export interface MainWindowHooks {
  // Shows the update dialog when the feed offers a newer version.
  checkUpdate(): Promise<void>
  // Shows the blocking update dialog when the program is older than the database asks.
  checkForceUpdate(minCompatibleVersion: string): Promise<void>
  // One silent synchronisation when a protocol is configured; debounced 5 s when asked.
  autoSync(debounced: boolean): Promise<void>
  // A synchronisation the user asked for, with its toasts and conflict dialog.
  startSync(): Promise<void>
}

export const mainWindowHooks: MainWindowHooks = {
  checkUpdate: async () => {},
  checkForceUpdate: async () => {},
  autoSync: async () => {},
  startSync: async () => {},
}

export function provideMainWindowHooks(hooks: Partial<MainWindowHooks>): void {
  Object.assign(mainWindowHooks, hooks)
}
