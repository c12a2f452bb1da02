// What the two lists (the main list, the inbox) do alike around their flows: the
// sortable rows, the colour order kept while its setting is on, the wrapped
// actions that report a failure, dragging rows out to the other lists, and the
// window events each list listens for while it is mounted.
import { onUnmounted, watch } from 'vue'
import type { UnlistenFn } from '@/platform'
import { useStatusStore } from '@/stores/status'
import type { DraftTodo } from '@/types/draftTodo'
import type { Todo } from '@/types/todo'
import type { Setting } from '@/utils/settingKeys'
import { orderByColor } from '@/utils/ordering'
import type { ListItem, useListFlows } from './useListFlows'
import { useSortableRows } from './useSortableRows'

type Flows<T extends ListItem> = ReturnType<typeof useListFlows<T>>

// How the frame of a list looks: its add button's test id, the classes of its
// scroller and of its column of rows.
export interface ListLook {
  addTestId: string
  scrollerClass?: string
  columnClass?: string
}

export interface ListFrameOptions<T, D extends Dragged> {
  look: ListLook
  setting: () => Setting
  // Whether a row may be dragged out to the other lists.
  draggable(item: T): boolean
  // What ticking a row does.
  toggle(item: T): Promise<void>
  // What the list takes in from the other lists, dropped over it, and how.
  takes(dragged: Dragged | null | undefined): dragged is D
  take(dragged: D): Promise<void>
}

type Dragged = Todo | DraftTodo

// The window events a list listens for stop when it is unmounted.
export function listenWhileMounted(listeners: Array<Promise<UnlistenFn>>): void {
  onUnmounted(() => listeners.forEach((off) => void off.then((unlisten) => unlisten())))
}

export function useListFrame<T extends ListItem, D extends Dragged>(flows: Flows<T>, options: ListFrameOptions<T, D>) {
  const status = useStatusStore()
  const { guarded } = flows
  const sortable = useSortableRows(flows.shown, flows.applyOrder)
  const rows = sortable.rows

  watch(
    () => orderByColor(options.setting()),
    (on) => on && void guarded('排序', flows.applyColorOrder)(),
  )

  function dragStart(event: { oldIndex?: number }): void {
    const item = rows.value[event.oldIndex ?? -1]
    if (item && options.draggable(item)) void status.setDragging(item as unknown as Todo)
  }

  const canDrop = () => options.takes(status.status.dragging)
  const drop = guarded('添加', async () => {
    const dragged = status.status.dragging
    if (options.takes(dragged)) await options.take(dragged)
  })

  const finishEdit = guarded('保存', flows.finishEdit)
  const addChildTodo = guarded('添加', flows.addChildTodo)
  return {
    look: options.look,
    rows,
    // What a row's events do, bound on each row with v-on.
    rowEvents: { toggle: guarded('保存', options.toggle), 'finish-edit': finishEdit, 'add-child-todo': addChildTodo },
    dropped: guarded('排序', sortable.dropped),
    dragStart,
    dragEnd: () => void status.clearDragging(),
    canDrop,
    drop,
    addTodo: guarded('添加', flows.addTodo),
    editFinished: guarded('排序', (copy: T) => flows.moveUncompletedToTop(copy)),
  }
}

export type ListFrame<T extends ListItem> = ReturnType<typeof useListFrame<T, Dragged>>
