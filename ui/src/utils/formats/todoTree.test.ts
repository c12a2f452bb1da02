import { describe, expect, it } from 'vitest'
import { buildTodoTree } from './todoTree'
import { todo } from './testTodos'

const shape = (list: ReturnType<typeof buildTodoTree>) => list.map((t) => [t.id, t.children.map((c) => c.id)])

describe('buildTodoTree', () => {
  it.each([
    ['children in list order after their parent', [todo('a'), todo('a2', { parent_id: 'a' }), todo('b'), todo('a1', { parent_id: 'a' })], [['a', ['a2', 'a1']], ['b', []]]],
    ['an orphan appears nowhere', [todo('a'), todo('x', { parent_id: 'gone' })], [['a', []]]],
    ['a child listed before its parent', [todo('c', { parent_id: 'p' }), todo('p')], [['p', ['c']]]],
    ['an empty parent id counts as none', [todo('a', { parent_id: '' })], [['a', []]]],
    ['children the caller built are kept', [todo('a', { children: [todo('k', { parent_id: 'a' })] }), todo('l', { parent_id: 'a' })], [['a', ['k']]]],
    ['an empty children list is filled from the list', [todo('a', { children: [] }), todo('l', { parent_id: 'a' })], [['a', ['l']]]],
  ])('%s', (_, list, expected) => {
    expect(shape(buildTodoTree(list))).toEqual(expected)
  })

  it('leaves the given records untouched', () => {
    const list = [todo('a'), todo('b', { parent_id: 'a' })]
    buildTodoTree(list)
    expect(list[0].children).toBeUndefined()
  })
})
