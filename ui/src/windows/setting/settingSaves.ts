// The settings page's writes, one after another in the order made.
import { serialQueue } from '@/lib/serialQueue'

export const inOrder = serialQueue()
