// Drags the frameless window by its headers: the page moves the window itself from the mouse's
// screen coordinates, since the window has no title bar for the shell to use.
const DRAG_AREAS = '.top-bar, .lp-header'
const NO_DRAG = '.status-pill, .room-pill, .close-btn, button'

export interface WindowPosition {
  get(): Promise<{ x: number; y: number }>
  set(x: number, y: number): void
}

export function installDragHandlers(doc: Document, win: WindowPosition): void {
  let dragging = false
  let mouseX = 0
  let mouseY = 0
  let winX = 0
  let winY = 0
  // Moves before the window's position at the press is known are held back, so the window
  // never jumps to a stale position.
  let pressId = 0
  let known = false

  doc.addEventListener('mousedown', (e) => {
    const target = e.target as Element | null
    if (!target || typeof target.closest !== 'function') return
    if (!target.closest(DRAG_AREAS) || target.closest(NO_DRAG)) return
    dragging = true
    mouseX = e.screenX
    mouseY = e.screenY
    known = false
    const id = ++pressId
    win.get().then(
      (pos) => {
        if (id !== pressId) return
        winX = pos.x
        winY = pos.y
        known = true
      },
      () => {},
    )
  })
  doc.addEventListener('mousemove', (e) => {
    if (!dragging || !known) return
    win.set(winX + (e.screenX - mouseX), winY + (e.screenY - mouseY))
  })
  doc.addEventListener('mouseup', () => {
    dragging = false
  })
}
