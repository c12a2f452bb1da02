import { describe, expect, it } from 'vitest'
import type { Setting } from '@/utils/settingKeys'
import { completionMove, nextSortOrder, orderTodos, renumber, uncompletedToTopMove, type Orderable } from './ordering'

type Item = Orderable & { name: string }

const item = (name: string, fields: Partial<Item> = {}): Item => ({
  name,
  completed: false,
  color: 'none',
  date: 20250101,
  sort_order: 1,
  ...fields,
})
const names = (list: Item[]) => list.map((i) => i.name)
const numbered = (...list: Item[]) => list.map((entry, i) => ((entry.sort_order = i + 1), entry))

const byColor: Setting = { mainWindow: { orderByColor: 'true' } }

describe('orderTodos', () => {
  it.each<[string, Setting['mainWindow'], string[]]>([
    ['completed-to-bottom on (default)', {}, ['gray', 'red']],
    ['completed-to-bottom "false"', { completedToBottom: 'false' }, ['red', 'gray']],
    ['title click completes', { clickTitleAction: 'complete' }, ['red', 'gray']],
  ])('a completed red item against an uncompleted gray one, %s', (_, mainWindow, expected) => {
    const list = [item('red', { color: 'red', completed: true }), item('gray', { color: 'gray' })]
    expect(names(orderTodos(list, { mainWindow }))).toEqual(expected)
  })

  it('ties "none", a missing and an unknown colour, then orders by date and sort_order', () => {
    const list = [
      item('unknown', { color: 'pink', date: 20250102, sort_order: 1 }),
      item('missing', { color: null, date: 20250101, sort_order: 2 }),
      item('none', { color: 'none', date: 20250101, sort_order: 1 }),
      item('blue', { color: 'blue', date: 20250109, sort_order: 9 }),
    ]
    expect(names(orderTodos(list, {}))).toEqual(['blue', 'none', 'missing', 'unknown'])
  })

  it('skips the date in the inbox list', () => {
    const list = [item('a', { date: 20250109, sort_order: 1 }), item('b', { date: 20250101, sort_order: 2 })]
    expect(names(orderTodos(list, {}, false))).toEqual(['a', 'b'])
  })
})

describe('renumber', () => {
  it('writes only the first three when the third of five goes to the top', () => {
    const [a, b, c, d, e] = numbered(item('a'), item('b'), item('c'), item('d'), item('e'))
    const changed = renumber([c, a, b, d, e], {})
    expect(names(changed)).toEqual(['c', 'a', 'b'])
    expect([c, a, b, d, e].map((i) => i.sort_order)).toEqual([1, 2, 3, 4, 5])
  })

  it('with colour order a red item dragged below a blue one springs back; two blue ones swap', () => {
    const [red, blue] = numbered(item('red', { color: 'red' }), item('blue', { color: 'blue' }))
    const list = [blue, red]
    expect(renumber(list, byColor)).toEqual([])
    expect(names(list)).toEqual(['red', 'blue'])

    const [b1, b2] = numbered(item('b1', { color: 'blue' }), item('b2', { color: 'blue' }))
    const swapped = [b2, b1]
    expect(names(renumber(swapped, byColor))).toEqual(['b2', 'b1'])
    expect(names(swapped)).toEqual(['b2', 'b1'])
  })

  it('keeps completed items below all uncompleted ones under colour order', () => {
    const list = numbered(item('red-done', { color: 'red', completed: true }), item('gray', { color: 'gray' }))
    renumber(list, byColor)
    expect(names(list)).toEqual(['gray', 'red-done'])
  })
})

describe('completion moves', () => {
  it('A, B, C(done): completing A gives B, C, A; reopening A gives B, A, C', () => {
    const [a, b, c] = numbered(item('A'), item('B'), item('C', { completed: true }))
    a.completed = true
    const afterDone = completionMove([a, b, c], a, {})!
    expect(names(afterDone)).toEqual(['B', 'C', 'A'])
    expect(names(renumber(afterDone, {}))).toEqual(['B', 'C', 'A'])
    a.completed = false
    expect(names(completionMove(afterDone, a, {})!)).toEqual(['B', 'A', 'C'])
  })

  it('moves nothing when the title click completes or the switches are off', () => {
    const [a, b] = numbered(item('A', { completed: true }), item('B'))
    expect(completionMove([a, b], a, { mainWindow: { clickTitleAction: 'complete' } })).toBeNull()
    expect(completionMove([a, b], a, { mainWindow: { completedToBottom: 'false' } })).toBeNull()
    a.completed = false
    expect(completionMove([b, a], a, { mainWindow: { uncompletedToTop: 'false' } })).toBeNull()
  })

  it('regroups around an edited last item only when a completed one is listed', () => {
    const [a, b, c] = numbered(item('A', { completed: true }), item('B'), item('C'))
    expect(names(uncompletedToTopMove([a, b, c], c, {})!)).toEqual(['B', 'C', 'A'])
    expect(uncompletedToTopMove([b, c], c, {})).toBeNull()
  })
})

describe('nextSortOrder', () => {
  it.each([
    [[], 1],
    [[{ sort_order: 1 }, { sort_order: 7 }, { sort_order: 3 }], 8],
  ])('of %j is %i (one past the highest, not count + 1)', (siblings, expected) => {
    expect(nextSortOrder(siblings)).toBe(expected)
  })
})
