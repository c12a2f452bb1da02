// Folder path texts as the data-directory move compares and sends them (Linux
// paths: "/" separates, a trailing "/" marks a folder).

export const FOLDER_SEPARATOR = '/'

// The folder text with one separator at its end.
export function withTrailingSeparator(folder: string): string {
  return folder.endsWith(FOLDER_SEPARATOR) ? folder : folder + FOLDER_SEPARATOR
}

// "." and empty segments out, ".." taking its parent, no trailing separator;
// a relative text stays relative. The root stays "/".
export function normalFolder(folder: string): string {
  const absolute = folder.startsWith(FOLDER_SEPARATOR)
  const segments: string[] = []
  for (const segment of folder.split(FOLDER_SEPARATOR)) {
    if (segment === '' || segment === '.') continue
    if (segment === '..' && segments.length > 0 && segments[segments.length - 1] !== '..') segments.pop()
    else if (segment !== '..' || !absolute) segments.push(segment)
  }
  const joined = segments.join(FOLDER_SEPARATOR)
  return absolute ? FOLDER_SEPARATOR + joined : joined || '.'
}

// Whether two folder texts name one folder by their text alone (links are the
// host's to follow).
export function sameFolderText(a: string, b: string): boolean {
  return normalFolder(a) === normalFolder(b)
}
