// The column of a sortable list: its own copy of the shown items, which a drag
// rearranges in place. Once the dropped order has been applied (written, or put
// back by the colour order) the copy takes the shown order again, so the column
// never keeps an order that the list does not hold.
import { nextTick, ref, watch, type Ref } from 'vue'

export function useSortableRows<T>(shown: Readonly<Ref<T[]>>, applyOrder: (list: T[]) => Promise<void>) {
  const rows = ref([]) as Ref<T[]>
  const showListed = () => (rows.value = [...shown.value])
  watch(shown, showListed, { immediate: true })

  // The sortable column has put its new order into `rows` by the next tick.
  async function dropped(): Promise<void> {
    await nextTick()
    try {
      await applyOrder([...rows.value])
    } finally {
      showListed()
    }
  }

  return { rows, dropped }
}
