import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import TodoContent from './TodoContent.vue'
import type { EditableItem, EditableStore } from './editableStore'

// Records what the component asks of its store, as the to-do and inbox stores would get it.
function recordingStore() {
  const calls: Array<[string, unknown, unknown?]> = []
  const store: EditableStore = {
    updateTodoField: async (item: EditableItem, field: string, value: unknown) => {
      calls.push(['update', field, value])
      ;(item as any)[field] = value
    },
    removeTodo: async (item: EditableItem) => {
      calls.push(['remove', item.id])
    },
  }
  return { store, calls }
}

function editing(title: string): EditableItem {
  return { id: 'a', title, completed: false, editing: true }
}

describe('TodoContent while editing', () => {
  beforeEach(() => {
    setActivePinia(createPinia())
    // The settings store reads the table on creation; there is no host here.
    vi.spyOn(console, 'error').mockImplementation(() => {})
  })

  // Each key pressed and let go in the input.
  it.each([
    [{ key: 'Enter' }, [false, false]],
    [{ key: 'Enter', shiftKey: true }, [false, true]],
    [{ key: 'Tab' }, [true, false]],
    [{ key: 'Escape' }, [false, false]],
  ] as const)('%j ends the edit with %j', async (init, flags) => {
    const { store } = recordingStore()
    const todo = editing('标题')
    const wrapper = mount(TodoContent, { props: { todo, todoStore: store } })
    await wrapper.find('input').trigger('keydown', init)
    await wrapper.find('input').trigger('keyup', init)
    expect(wrapper.emitted('finish-edit')).toEqual([flags])
    expect(todo.editing).toBe(false)
  })

  it('an Enter let go here that was pressed elsewhere (on the add button that opened the row) ends nothing', async () => {
    const { store } = recordingStore()
    const todo = editing('')
    const wrapper = mount(TodoContent, { props: { todo, todoStore: store } })
    await wrapper.find('input').trigger('keyup', { key: 'Enter' })
    expect(wrapper.emitted('finish-edit')).toBeUndefined()
    expect(todo.editing).toBe(true)
  })

  it('saves each change of the text; Backspace on an empty title removes the item', async () => {
    const { store, calls } = recordingStore()
    const todo = editing('x')
    const wrapper = mount(TodoContent, { props: { todo, todoStore: store } })
    const input = wrapper.find('input')
    await input.setValue('')
    await input.trigger('keydown', { key: 'Backspace' })
    await flushPromises()
    expect(calls).toEqual([
      ['update', 'title', ''],
      ['remove', 'a'],
    ])
  })

  it('shows the sub-to-do badge and folds on click', async () => {
    const { store } = recordingStore()
    const todo: EditableItem = {
      id: 'p',
      title: 'p',
      completed: false,
      children: [
        { id: 'c1', title: 'c1', completed: true },
        { id: 'c2', title: 'c2', completed: false },
      ],
    }
    const wrapper = mount(TodoContent, { props: { todo, todoStore: store } })
    const badge = wrapper.find('button')
    expect(badge.text()).toBe('1/2')
    expect(badge.attributes('title')).toBe('折叠')
    await badge.trigger('click')
    expect(todo.fold).toBe(true)
  })

  it('shows markup in a title as text', () => {
    const { store } = recordingStore()
    const wrapper = mount(TodoContent, {
      props: { todo: { id: 'a', title: '<b>x</b>', completed: false }, todoStore: store },
    })
    expect(wrapper.find('[data-testid="todo-title"]').text()).toBe('<b>x</b>')
    expect(wrapper.find('b').exists()).toBe(false)
  })
})
