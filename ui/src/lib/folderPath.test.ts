import { describe, expect, it } from 'vitest'
import { normalFolder, sameFolderText, withTrailingSeparator } from './folderPath'

describe('withTrailingSeparator', () => {
  it.each([
    ['/home/u/data', '/home/u/data/'],
    ['/home/u/data/', '/home/u/data/'],
    ['/', '/'],
  ])('%s gives %s', (folder, expected) => expect(withTrailingSeparator(folder)).toBe(expected))
})

describe('normalFolder', () => {
  it.each([
    ['/home/u/data/', '/home/u/data'],
    ['/home/u//data///', '/home/u/data'],
    ['/home/u/./data', '/home/u/data'],
    ['/home/u/other/../data', '/home/u/data'],
    ['/../data', '/data'],
    ['/', '/'],
    ['data/', 'data'],
    ['../data', '../data'],
    ['', '.'],
  ])('%s gives %s', (folder, expected) => expect(normalFolder(folder)).toBe(expected))
})

describe('sameFolderText', () => {
  it.each([
    ['/home/u/data', '/home/u/data/', true],
    ['/home/u/data/', '/home/u/./data//', true],
    ['/home/u/x/../data', '/home/u/data', true],
    ['/home/u/data', '/home/u/data2', false],
    ['/home/u/data', '/home/U/data', false],
    ['/home/u/data', 'home/u/data', false],
  ])('%s and %s: %s', (a, b, expected) => expect(sameFolderText(a, b)).toBe(expected))
})
