// Installed into the page before its scripts (page.addInitScript): stands in for the native
// message handler. Every call is recorded in window.__calls and answered on a later task,
// from `responses` (method -> result, or {error: text} to fail); unknown methods answer null.
// window.__emit(name, payload) delivers a UI event the way the native side does.
export function fakeBridge(responses) {
  window.__calls = []
  const reply = (message) => window.__acBridge.receive(JSON.stringify(message))
  window.webkit = {
    messageHandlers: {
      bridge: {
        postMessage(text) {
          const { id, method, args } = JSON.parse(text)
          window.__calls.push({ method, args })
          const answer = responses[method]
          setTimeout(() => {
            if (answer && typeof answer === 'object' && 'error' in answer) reply({ kind: 'reply', id, ok: false, error: answer.error })
            else reply({ kind: 'reply', id, ok: true, result: answer ?? null })
          }, 0)
        },
      },
    },
  }
  window.__emit = (name, payload) => reply({ kind: 'event', name, payload })
}
