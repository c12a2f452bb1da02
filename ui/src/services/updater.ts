// Updates offered by the update feed and the database's version gate. Any window
// imports these: the main window checks at its start, the settings window by hand.

// The updater's handle on a newer version the feed offers.
export interface Update {
  rid: number
  currentVersion: string
  version: string
  date?: string
  body?: string
}

// The newer version, or null; offers it in a dialog when there is one. Nothing
// is asked of the feed yet: the updater is still to come.
export async function checkUpdate(): Promise<Update | null> {
  return null
}

// Shows the blocking update dialog when this program is older than the database
// asks (still to come with the updater).
export async function checkForceUpdate(minCompatibleVersion: string): Promise<void> {
  void minCompatibleVersion
}

export function useUpdater() {
  return { checkUpdate, checkForceUpdate }
}
