// Saves text as a file through the web view's download.
export function downloadFile(content: string, name: string, type = 'text/plain'): void {
  const blob = new Blob([content], { type: type.includes('charset') ? type : `${type};charset=utf-8` })
  const address = URL.createObjectURL(blob)
  const link = document.createElement('a')
  link.href = address
  link.download = name
  link.style.display = 'none'
  document.body.appendChild(link)
  link.click()
  link.remove()
  // The download has taken the data by the next turn of the event loop.
  setTimeout(() => URL.revokeObjectURL(address), 1000)
}
