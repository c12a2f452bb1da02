// Reka's menus keep an open submenu while the pointer heads for it, judging the
// heading by the direction of the pointer's moves inside the menu, which starts
// out as "right". A submenu flipped to the left of its menu (the main window's
// menu sits at the window's right edge) then closes under a pointer that jumps
// from the trigger straight into it, as a quick hand or WebDriver's click does
// (the driver's pointer crosses elements without a single move event): the
// click lands on nothing and the menu silently closes. Reporting each point
// where the pointer crosses into or out of an element of the menu as a move
// gives the menu the jump's true direction.
export function reportPointerCrossing(event: PointerEvent): void {
  const menu = event.currentTarget
  if (event.pointerType !== 'mouse' || !(menu instanceof Element)) return
  menu.dispatchEvent(
    new PointerEvent('pointermove', { clientX: event.clientX, clientY: event.clientY, pointerType: 'mouse' }),
  )
}
