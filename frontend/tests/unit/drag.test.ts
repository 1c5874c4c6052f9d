import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { installDragHandlers } from '../../src/drag'

const pos = { x: 100, y: 200 }
const setPos = vi.fn()

beforeAll(() => {
  installDragHandlers(document, { get: () => Promise.resolve({ ...pos }), set: setPos })
})

beforeEach(() => {
  setPos.mockClear()
  document.body.innerHTML = `
    <div class="top-bar" id="bar"><span id="empty">x</span>
      <div class="room-pill"><span id="pill">房间</span></div>
      <button class="close-btn" id="close"><svg id="closeIcon"></svg></button>
      <button id="other">b</button>
    </div>
    <div class="lp-header" id="header"></div>
    <div id="content"></div>`
})

function mouse(type: string, target: Element | Document, x: number, y: number) {
  target.dispatchEvent(new MouseEvent(type, { bubbles: true, screenX: x, screenY: y }))
}
const flush = () => new Promise((r) => setTimeout(r, 0))

describe('window dragging', () => {
  it.each(['empty', 'bar', 'header'])('a press on #%s and a 10/5 move moves the window by 10/5', async (id) => {
    mouse('mousedown', document.getElementById(id)!, 500, 300)
    await flush()
    mouse('mousemove', document, 510, 305)
    expect(setPos).toHaveBeenLastCalledWith(110, 205)
    mouse('mouseup', document.getElementById('content')!, 510, 305)
    mouse('mousemove', document, 600, 400)
    expect(setPos).toHaveBeenCalledTimes(1)
  })

  it.each(['pill', 'close', 'closeIcon', 'other', 'content'])('a press on #%s does not drag', async (id) => {
    mouse('mousedown', document.getElementById(id)!, 500, 300)
    await flush()
    mouse('mousemove', document, 510, 305)
    expect(setPos).not.toHaveBeenCalled()
  })
})
