import { describe, expect, it } from 'vitest'
import { shortcutValueOf, toAccelerator, type KeyPress } from './accelerator'

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
})

describe('toAccelerator', () => {
  it.each([
    ['Ctrl+Shift+k', press('k', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+K'],
    ['Ctrl+Shift+K typed upper case', press('K', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+K'],
    ['Alt+Up', press('ArrowUp', { altKey: true }), 'Alt+Up'],
    ['Ctrl alone', press('Control', { ctrlKey: true }), 'Ctrl+'],
    ['Ctrl+Alt+Shift alone', press('Shift', { ctrlKey: true, altKey: true, shiftKey: true }), 'Ctrl+Alt+Shift+'],
    ['k alone', press('k'), ''],
    ['F5 alone', press('F5'), ''],
    ['Ctrl+F5', press('F5', { ctrlKey: true }), 'Ctrl+F5'],
    ['Ctrl+Space', press(' ', { ctrlKey: true }), 'Ctrl+Space'],
    ['Ctrl+Escape', press('Escape', { ctrlKey: true }), 'Ctrl+Esc'],
    ['Shift+Enter', press('Enter', { shiftKey: true }), 'Shift+Enter'],
    ['Alt+Left/Right/Down', press('ArrowDown', { altKey: true }), 'Alt+Down'],
    ['Ctrl+Tab', press('Tab', { ctrlKey: true }), 'Ctrl+Tab'],
    ['system key', press('j', { metaKey: true }), 'Cmd+J'],
    ['Ctrl wins over the system key', press('j', { metaKey: true, ctrlKey: true }), 'Ctrl+J'],
    ['Ctrl+digit', press('1', { ctrlKey: true }), 'Ctrl+1'],
  ])('%s', (_name, event, expected) => {
    expect(toAccelerator(event)).toBe(expected)
  })
})

describe('shortcutValueOf', () => {
  it.each([
    ['Ctrl+Shift+K', press('K', { ctrlKey: true, shiftKey: true }), 'Ctrl+Shift+K'],
    ['Alt+F4', press('F4', { altKey: true }), 'Alt+F4'],
    ['K alone clears', press('k'), ''],
    ['Ctrl alone clears', press('Control', { ctrlKey: true }), ''],
    ['Ctrl+Shift held alone clears', press('Shift', { ctrlKey: true, shiftKey: true }), ''],
    ['Escape alone clears', press('Escape'), ''],
  ])('%s', (_, given, expected) => expect(shortcutValueOf(given)).toBe(expected))
})
