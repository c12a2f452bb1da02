// Folders the host knows by kind.
import { invoke } from './ipc'

export type DirectoryKind = 'AppConfig' | 'AppData' | 'Home' | 'Temp'

export function resolveDirectory(directory: DirectoryKind): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory })
}
