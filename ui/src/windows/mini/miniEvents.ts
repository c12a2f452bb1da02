// Events between the mini, mask and main windows.
export const MINI_WINDOW_READY = 'mini-window-ready'
export const MASK_WINDOW_MOUSE_ENTER = 'mask-window-mouse-enter'
export const MASK_WINDOW_MOUSE_LEAVE = 'mask-window-mouse-leave'
