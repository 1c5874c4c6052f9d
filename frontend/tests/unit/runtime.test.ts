// The page side of the native bridge, against a stand-in for WebKit's message handler: what is
// posted, and how replies and events coming back as JSON text settle calls and reach subscribers.
import { beforeEach, describe, expect, it } from 'vitest'
import { call, eventsOn, windowGetPosition, windowSetPosition } from '../../src/runtime'

const posted: Array<{ id: number; method: string; args: unknown[] }> = []

function receive(message: unknown) {
  window.__acBridge!.receive(JSON.stringify(message))
}

beforeEach(() => {
  posted.length = 0
  window.webkit = {
    messageHandlers: { bridge: { postMessage: (text: string) => posted.push(JSON.parse(text)) } },
  }
})

describe('runtime bridge', () => {
  it('posts one JSON text per call and settles it by id', async () => {
    const a = call('GetVersion')
    const b = call('SetWindowSize', 530, 600)
    expect(posted.map((p) => [p.method, p.args])).toEqual([
      ['GetVersion', []],
      ['SetWindowSize', [530, 600]],
    ])
    receive({ kind: 'reply', id: posted[1].id, ok: false, error: 'not connected' })
    receive({ kind: 'reply', id: posted[0].id, ok: true, result: { version: '1.0.0' } })
    await expect(a).resolves.toEqual({ version: '1.0.0' })
    await expect(b).rejects.toThrow('not connected')
  })

  it('resolves a call without result with null and ignores unknown or broken texts', async () => {
    const c = call('ShowWindow')
    window.__acBridge!.receive('{not json')
    receive({ kind: 'reply', id: 99999, ok: true })
    receive({ kind: 'reply', id: posted[0].id, ok: true })
    await expect(c).resolves.toBeNull()
  })

  it('fails at once without the native handler', async () => {
    window.webkit = undefined
    await expect(call('GetVersion')).rejects.toThrow('native bridge unavailable')
  })

  it('delivers events to every subscriber, a throwing one included', () => {
    const seen: unknown[] = []
    eventsOn('status-push', () => {
      throw new Error('listener failed')
    })
    eventsOn('status-push', (p) => seen.push(p))
    receive({ kind: 'event', name: 'status-push', payload: { minTemp: 16.5 } })
    receive({ kind: 'event', name: 'connection-lost', payload: null })
    receive({ kind: 'event', name: 'status-push' })
    expect(seen).toEqual([{ minTemp: 16.5 }, null])
  })

  it('reads and sets the window position through the shell runtime methods', async () => {
    const pos = windowGetPosition()
    windowSetPosition(10.4, 20.6)
    expect(posted.map((p) => [p.method, p.args])).toEqual([
      ['runtime.WindowGetPosition', []],
      ['runtime.WindowSetPosition', [10, 21]],
    ])
    receive({ kind: 'reply', id: posted[0].id, ok: true, result: { x: 5, y: 6 } })
    await expect(pos).resolves.toEqual({ x: 5, y: 6 })
    // A failed move is swallowed: dragging carries on.
    receive({ kind: 'reply', id: posted[1].id, ok: false, error: 'x' })
    await Promise.resolve()
  })
})
