// The bridge under WebView2: the page finds chrome.webview at load and talks through it alone,
// posting request texts and taking replies and events as already-parsed message data.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

type Runtime = typeof import('../../src/runtime')

let posted: Array<{ id: number; method: string; args: unknown[] }>
let deliver: (data: unknown) => void
let webkitPosts: number

async function loadPage(): Promise<Runtime> {
  vi.resetModules()
  return import('../../src/runtime')
}

beforeEach(() => {
  posted = []
  webkitPosts = 0
  window.chrome = {
    webview: {
      postMessage: (text: unknown) => posted.push(JSON.parse(text as string)),
      addEventListener: (type, listener) => {
        if (type === 'message') deliver = (data) => listener({ data })
      },
    },
  }
  // A stray WebKit handler must not be used once WebView2 is there.
  window.webkit = { messageHandlers: { bridge: { postMessage: () => void webkitPosts++ } } }
})

afterEach(() => {
  window.chrome = undefined
  window.webkit = undefined
})

describe('runtime bridge over WebView2', () => {
  it('posts each call as one JSON text and settles it from the reply data', async () => {
    const { call } = await loadPage()
    const a = call('SetWindowSize', 530, 600)
    const b = call('AdjustTemp', 'up')
    expect(posted.map((p) => [p.method, p.args])).toEqual([
      ['SetWindowSize', [530, 600]],
      ['AdjustTemp', ['up']],
    ])
    expect(webkitPosts).toBe(0)
    deliver({ kind: 'reply', id: posted[1].id, ok: false, error: 'not connected' })
    deliver({ kind: 'reply', id: posted[0].id, ok: true })
    await expect(a).resolves.toBeNull()
    await expect(b).rejects.toThrow('not connected')
  })

  it('delivers events with their one payload and ignores data that is no message', async () => {
    const { eventsOn } = await loadPage()
    const seen: unknown[] = []
    eventsOn('status-push', (p) => seen.push(p))
    deliver('{"kind":"event","name":"status-push","payload":1}') // text is data, not a message
    deliver(null)
    deliver({ kind: 'event', name: 'status-push', payload: { minTemp: 16.5 } })
    deliver({ kind: 'event', name: 'status-push' })
    expect(seen).toEqual([{ minTemp: 16.5 }, null])
  })

  it('falls back to WebKit when the page loads without chrome.webview', async () => {
    window.chrome = {}
    const { call } = await loadPage()
    void call('ShowWindow')
    expect(webkitPosts).toBe(1)
    expect(posted).toEqual([])
  })
})
