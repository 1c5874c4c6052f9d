// Page side of the native bridge. Everything crosses as data:
//   page -> native: one JSON text {id, method, args};
//   native -> page: one JSON value, either {kind: "reply", id, ok, result | error} or
//     {kind: "event", name, payload}.
// Two transports, picked once when the page loads (the engine installs its object before any
// script runs):
//   WebView2: chrome.webview.postMessage(text); the native side posts each value as JSON, which
//     arrives already parsed as a message event's data;
//   WebKitGTK: the "bridge" script message handler; the native side calls
//     window.__acBridge.receive(text) with the text as a function argument, never as source.

type Reply = { kind: 'reply'; id: number; ok: boolean; result?: unknown; error?: string }
type EventMessage = { kind: 'event'; name: string; payload?: unknown }

interface NativeHandler {
  postMessage(message: string): void
}

interface WebView2 {
  postMessage(message: unknown): void
  addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { bridge?: NativeHandler } }
    chrome?: { webview?: WebView2 }
    __acBridge?: { receive(text: string): void }
  }
}

const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>()
const subscribers = new Map<string, Array<(payload: unknown) => void>>()
let nextId = 1

function handle(message: unknown): void {
  if (typeof message !== 'object' || message === null) return
  const m = message as Reply | EventMessage
  if (m.kind === 'reply') {
    const call = pending.get(m.id)
    if (!call) return
    pending.delete(m.id)
    if (m.ok) call.resolve(m.result ?? null)
    else call.reject(new Error(m.error ?? 'call failed'))
  } else if (m.kind === 'event') {
    // One subscriber that throws must not cost the others their delivery.
    for (const cb of subscribers.get(m.name) ?? []) {
      try {
        cb(m.payload ?? null)
      } catch {
        // ignored: the subscriber reports its own failures
      }
    }
  }
}

function receive(text: string): void {
  let message: unknown
  try {
    message = JSON.parse(text)
  } catch {
    return
  }
  handle(message)
}

// Posts one request text; false when there is no native side to take it.
type Post = (text: string) => boolean

function webView2Transport(webview: WebView2): Post {
  webview.addEventListener('message', (event) => handle(event.data))
  return (text) => {
    webview.postMessage(text)
    return true
  }
}

// WebKit's handler is looked up per call: it exists from the document's start under WebKitGTK,
// and tests stand it in after the page has loaded.
function webKitTransport(): Post {
  window.__acBridge = { receive }
  return (text) => {
    const handler = window.webkit?.messageHandlers?.bridge
    if (!handler) return false
    handler.postMessage(text)
    return true
  }
}

const webview = window.chrome?.webview
const post: Post = webview ? webView2Transport(webview) : webKitTransport()

// Calls a method of the native side by name with positional arguments.
export function call(method: string, ...args: unknown[]): Promise<unknown> {
  const id = nextId++
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject })
    if (!post(JSON.stringify({ id, method, args }))) {
      pending.delete(id)
      reject(new Error('native bridge unavailable'))
    }
  })
}

// Subscribes to a UI event for every delivery, for the page's life.
export function eventsOn(name: string, callback: (payload: unknown) => void): void {
  const list = subscribers.get(name) ?? []
  list.push(callback)
  subscribers.set(name, list)
}

export function windowGetPosition(): Promise<{ x: number; y: number }> {
  return call('runtime.WindowGetPosition') as Promise<{ x: number; y: number }>
}

export function windowSetPosition(x: number, y: number): void {
  void call('runtime.WindowSetPosition', Math.round(x), Math.round(y)).catch(() => {})
}
