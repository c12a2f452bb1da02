// Installing the newer version the feed offers, then starting it.
import { Channel, checkForUpdate, downloadAndInstall, restartProgram, type DownloadEvent } from '@/platform'

// Checks again, installs what it finds and restarts the program; returns only
// when there was nothing to install. Failures reach the caller.
export async function installUpdate(): Promise<void> {
  const update = await checkForUpdate()
  if (!update) return
  // The download's progress is not shown; the channel only has to exist.
  const onEvent = new Channel<DownloadEvent>()
  try {
    await downloadAndInstall(update.rid, onEvent)
  } finally {
    onEvent.close()
  }
  await restartProgram()
}
