import { describe, expect, it } from 'vitest'
import type { Monitor } from '@/platform'
import {
  centerPosition,
  clampedPosition,
  edgeOf,
  limitedSize,
  neighboursOf,
  sidePosition,
  type Neighbours,
  type WindowRect,
} from './windowGeometry'

const W = 1920
const H = 1080
const primarySize = { width: W, height: H }

function monitor(x: number, y: number, width = W, height = H, scaleFactor = 1): Monitor {
  return { name: `${x},${y}`, position: { x, y }, size: { width, height }, scaleFactor }
}

const primary = monitor(0, 0)
const none: Neighbours = { right: false, left: false, above: false, below: false }
const side = (name: keyof Neighbours): Neighbours => ({ ...none, [name]: true })

describe('neighboursOf', () => {
  it.each([
    ['alone', [primary], none],
    ['right', [primary, monitor(W, 0)], side('right')],
    ['left', [primary, monitor(-1280, 0, 1280, 1024)], side('left')],
    ['above', [primary, monitor(0, -H)], side('above')],
    ['below', [primary, monitor(200, H)], { ...none, below: true, right: true }],
    ['all four', [monitor(-W, 0), primary, monitor(W, 0), monitor(0, -H), monitor(0, H)], {
      right: true,
      left: true,
      above: true,
      below: true,
    }],
  ])('%s', (_name, monitors, expected) => {
    expect(neighboursOf(monitors, primary)).toEqual(expected)
  })
})

const rect = (x: number, y: number, width = 300, height = 200): WindowRect => ({ x, y, width, height })

describe('edgeOf and clampedPosition', () => {
  it.each([
    // name, window, neighbours, edge, clamped position
    ['inside', rect(500, 500), none, null, { x: 500, y: 500 }],
    ['touching right, alone', rect(W - 300, 500), none, 'right', { x: W - 300, y: 500 }],
    ['past right, alone', rect(W - 100, 500), none, 'right', { x: W - 300, y: 500 }],
    ['past right, centre on primary, monitor right', rect(W - 200, 500), side('right'), 'right', { x: W - 300, y: 500 }],
    ['past right, centre on the right monitor', rect(W - 100, 500), side('right'), null, { x: W - 100, y: 500 }],
    ['past left, alone', rect(-100, 500), none, 'left', { x: 0, y: 500 }],
    ['past left, centre on primary, monitor left', rect(-100, 500), side('left'), 'left', { x: 0, y: 500 }],
    ['past left, centre on the left monitor', rect(-200, 500), side('left'), null, { x: -200, y: 500 }],
    ['past top, alone', rect(500, -50), none, 'top', { x: 500, y: 0 }],
    ['past top, centre on the monitor above', rect(500, -150), side('above'), null, { x: 500, y: -150 }],
    ['past top, centre on primary, monitor above', rect(500, -50), side('above'), 'top', { x: 500, y: 0 }],
    ['past bottom, alone', rect(500, H - 100), none, 'bottom', { x: 500, y: H - 200 }],
    ['past bottom, centre below', rect(500, H - 50), side('below'), null, { x: 500, y: H - 50 }],
    ['past bottom, centre on primary, monitor below', rect(500, H - 150), side('below'), 'bottom', { x: 500, y: H - 200 }],
    ['corner right before top', rect(W - 100, -50), none, 'right', { x: W - 300, y: 0 }],
    ['corner left before bottom', rect(-10, H - 10), none, 'left', { x: 0, y: H - 200 }],
  ] as const)('%s', (_name, win, around, edge, clamped) => {
    expect(edgeOf(win, primarySize, around)).toBe(edge)
    expect(clampedPosition(win, primarySize, around)).toEqual(clamped)
  })
})

describe('limitedSize', () => {
  it.each([
    ['fits', { width: 300, height: 184 }, null],
    ['at 80 % of the height', { width: 300, height: 864 }, null],
    ['taller than 80 %', { width: 300, height: 900 }, { width: 300, height: 864 }],
    ['wider than the monitor', { width: 2000, height: 100 }, { width: 1920, height: 100 }],
    ['both', { width: 2500, height: 1200 }, { width: 1920, height: 864 }],
  ])('%s', (_name, size, expected) => {
    expect(limitedSize(size, primarySize)).toEqual(expected)
  })
})

describe('centerPosition', () => {
  it.each([
    ['scale 1', { x: 100, y: 100 }, { width: 800, height: 600 }, 1, { x: 300, y: 175 }],
    ['scale 2', { x: 400, y: 400 }, { width: 1600, height: 1200 }, 2, { x: 400, y: 275 }],
    ['scale 1.5', { x: 0, y: 0 }, { width: 900, height: 900 }, 1.5, { x: 100, y: 75 }],
  ])('%s', (_name, position, size, scale, expected) => {
    expect(centerPosition({ position, size, scale, minimized: false }, 400, 450)).toEqual(expected)
  })

  it('centres on the screen for a minimised window', () => {
    const ref = { position: { x: 0, y: 0 }, size: { width: 10, height: 10 }, scale: 1, minimized: true }
    expect(centerPosition(ref, 400, 450)).toEqual({ center: true })
  })
})

describe('sidePosition', () => {
  const ref = (x: number, y: number, width: number, height: number, scale = 1, maximized = false) => ({
    position: { x, y },
    size: { width, height },
    scale,
    minimized: false,
    maximized,
  })

  it.each([
    ['left of the window, bottoms lined up', ref(800, 100, 400, 700), { x: 400, y: 100, height: 700 }],
    ['right of a window at the left edge', ref(0, 100, 400, 700), { x: 400, y: 100, height: 700 }],
    ['pushed back to the right edge', ref(100, 0, 1700, 900), { x: W - 400, y: 0, height: 900 }],
    ['maximised keeps the given height', ref(0, 0, W, H, 1, true), { x: W - 400, y: H - 600, height: 600 }],
    ['scale 2', ref(1600, 200, 800, 1400, 2), { x: 400, y: 100, height: 700 }],
  ])('%s', (_name, reference, expected) => {
    expect(sidePosition(reference, 400, 600, W)).toEqual(expected)
  })

  it('centres for a minimised reference', () => {
    expect(sidePosition({ ...ref(0, 0, 10, 10), minimized: true }, 400, 600, W)).toEqual({ center: true })
  })
})
