// Page side of the native bridge. Everything crosses as data:
//   page -> native: one JSON text {id, method, args} posted to the "bridge" message handler;
//   native -> page: window.__acBridge.receive(text) with one JSON text, either
//     {kind: "reply", id, ok, result | error} or {kind: "event", name, payload}.
// The native side passes the text as a function argument, never spliced into script source.

type Reply = { kind: 'reply'; id: number; ok: boolean; result?: unknown; error?: string }
type EventMessage = { kind: 'event'; name: string; payload?: unknown }

interface NativeHandler {
  postMessage(message: string): void
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { bridge?: NativeHandler } }
    __acBridge?: { receive(text: string): void }
  }
}

const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>()
const subscribers = new Map<string, Array<(payload: unknown) => void>>()
let nextId = 1

function receive(text: string): void {
  let message: Reply | EventMessage
  try {
    message = JSON.parse(text)
  } catch {
    return
  }
  if (message.kind === 'reply') {
    const call = pending.get(message.id)
    if (!call) return
    pending.delete(message.id)
    if (message.ok) call.resolve(message.result ?? null)
    else call.reject(new Error(message.error ?? 'call failed'))
  } else if (message.kind === 'event') {
    // One subscriber that throws must not cost the others their delivery.
    for (const cb of subscribers.get(message.name) ?? []) {
      try {
        cb(message.payload ?? null)
      } catch {
        // ignored: the subscriber reports its own failures
      }
    }
  }
}

window.__acBridge = { receive }

// Calls a method of the native side by name with positional arguments.
export function call(method: string, ...args: unknown[]): Promise<unknown> {
  const handler = window.webkit?.messageHandlers?.bridge
  if (!handler) return Promise.reject(new Error('native bridge unavailable'))
  const id = nextId++
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject })
    handler.postMessage(JSON.stringify({ id, method, args }))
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
