// The Linux side of the stand-in WebView2 runtime (tests only): it holds the client's page in a
// real Chromium, driven through playwright-core, and speaks with the stand-in runtime inside the
// Windows client (tests/standin/runtime) over one loopback connection per client process, one JSON
// object a line each way.
//
//   node tests/standin/harness.mjs <state-folder>
//
// Prints "standin: link 127.0.0.1:<port>" once it listens, and "standin: devtools <url>" each time
// it has started Chromium (other checks drive the page through that endpoint). What the client set
// (settings, bounds, visibility, background colour, filters, navigations) is kept in
// <state-folder>/state.json, rewritten whole at every change; so is every notice the pages of a web
// view showed (their live regions' texts, each page's own once), even one gone before a test looked.
import { spawn } from 'node:child_process'
import { createServer } from 'node:net'
import { createRequire } from 'node:module'
import { mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs'
import { join, resolve, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const require = createRequire(resolve(here, '../../frontend/package.json'))
const { chromium } = require('playwright-core')

const stateDir = resolve(process.argv[2] || 'standin-state')
mkdirSync(stateDir, { recursive: true })

// WebView2's numbers for what it reports.
const FAILED_BROWSER_EXITED = 0
const FAILED_RENDER_EXITED = 1
const NAVIGATION_KINDS = { reload: 0, reloadBypassingCache: 0, historyDifferentDocument: 1 } // else 2
const ERROR_DISCONNECTED = 11
const ERROR_OPERATION_CANCELED = 14
const CONTEXTS = {
  document: 1, stylesheet: 2, image: 3, media: 4, font: 5, script: 6, xhr: 7, fetch: 8,
  texttrack: 9, eventsource: 10, websocket: 11, manifest: 12, ping: 14, cspreport: 15,
}
const contextOf = (resourceType) => CONTEXTS[resourceType] ?? 16

// ---- what the tests read ----

const state = { devtools: null, browserPid: null, views: [], notImplemented: [], log: [] }
function save() {
  const file = join(stateDir, 'state.json')
  writeFileSync(file + '.tmp', JSON.stringify(state, null, 1))
  renameSync(file + '.tmp', file)
}
save()

// ---- Chromium ----

let browser = null // { process, cdp, context, profile }
let starting = null

async function startBrowser() {
  const profile = mkdtempSync(join(stateDir, 'profile-'))
  const child = spawn('/usr/bin/chromium', [
    '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    // A page kept whole for going back would come back with no request, so NavigationStarting
    // could not be raised for it as WebView2 raises it for every history navigation.
    '--disable-back-forward-cache',
    '--remote-debugging-address=127.0.0.1', '--remote-debugging-port=0',
    `--user-data-dir=${profile}`, 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe'] })
  const endpoint = await new Promise((resolveUrl, reject) => {
    let text = ''
    const timer = setTimeout(() => reject(new Error('Chromium did not start:\n' + text)), 30000)
    child.stderr.on('data', (d) => {
      text += d
      const m = /DevTools listening on ws:\/\/([^/]+)\//.exec(text)
      if (m) {
        clearTimeout(timer)
        resolveUrl(`http://${m[1]}`)
      }
    })
    child.on('exit', () => reject(new Error('Chromium ended at start:\n' + text)))
  })
  child.stderr.resume()
  const cdp = await chromium.connectOverCDP(endpoint)
  const b = { process: child, cdp, context: cdp.contexts()[0], profile }
  child.on('exit', () => browserEnded(b))
  state.devtools = endpoint
  state.browserPid = child.pid
  save()
  console.log(`standin: devtools ${endpoint}`)
  return b
}

async function ensureBrowser() {
  if (browser) return browser
  // A start that failed is tried again by the next web view, as a runtime would.
  starting ??= startBrowser().then((b) => {
    browser = b
    starting = null
    return b
  }, (e) => {
    starting = null
    console.log(`standin: ${e.message}`)
    throw e
  })
  return starting
}

// Every web view of the ended browser hears of it, as a browser process exit.
function browserEnded(b) {
  console.log(`standin: Chromium ${b.process.pid} ended`)
  if (browser === b) browser = null
  rmSync(b.profile, { recursive: true, force: true })
  for (const client of clients) {
    for (const view of client.views.values()) {
      if (view.closed || view.browser !== b) continue
      view.page = null
      view.record.processFailed.push(FAILED_BROWSER_EXITED)
      client.event({ ev: 'processFailed', view: view.id, kind: FAILED_BROWSER_EXITED })
    }
  }
  save()
}

// ---- the page's side of chrome.webview ----

// Installed before any script of the page: WebView2's object, with its message semantics.
function shim() {
  const target = new EventTarget()
  const webview = {
    postMessage(message) {
      // The runtime sends the message as JSON; its string form exists only for a string.
      window.__standinPost(JSON.stringify(message), typeof message === 'string')
    },
    addEventListener: (type, fn, options) => target.addEventListener(type, fn, options),
    removeEventListener: (type, fn, options) => target.removeEventListener(type, fn, options),
  }
  window.chrome = window.chrome || {}
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true })
  Object.defineProperty(window, '__standinDeliver', {
    value: (json) => target.dispatchEvent(new MessageEvent('message', { data: JSON.parse(json) })),
  })
  window.open = (url) => {
    window.__standinOpen(url === undefined ? 'about:blank' : String(url))
    return null
  }
}

// Installed beside it: each text a live region (a notice) shows, once a page, as it comes.
function noticeRecorder() {
  const seen = new Set()
  new MutationObserver(() => {
    for (const el of document.querySelectorAll('[role=status], [role=alert]')) {
      const text = el.textContent.trim()
      if (text && !seen.has(text)) {
        seen.add(text)
        window.__standinNotice(text)
      }
    }
  }).observe(document, { subtree: true, childList: true, characterData: true })
}

// ---- one client process ----

const clients = new Set()

class Client {
  constructor(socket) {
    this.socket = socket
    this.views = new Map()
    this.waiting = new Map() // "kind:view:id" -> resolve
    this.queue = Promise.resolve()
    this.nextRequest = 1
    this.nextNavigation = 1
    this.pid = null
    clients.add(this)
    let buffer = Buffer.alloc(0)
    let pending = null // a line whose body has not all arrived
    socket.on('data', (data) => {
      buffer = Buffer.concat([buffer, data])
      for (;;) {
        if (!pending) {
          const end = buffer.indexOf(10)
          if (end < 0) break
          pending = JSON.parse(buffer.subarray(0, end).toString('utf8'))
          buffer = buffer.subarray(end + 1)
        }
        const length = pending.length ?? 0
        if (buffer.length < length) break
        const message = pending
        message.body = buffer.subarray(0, length)
        buffer = buffer.subarray(length)
        pending = null
        this.receive(message)
      }
    })
    socket.on('close', () => this.ended())
    socket.on('error', () => {})
  }

  event(message) {
    if (!this.socket.destroyed) this.socket.write(JSON.stringify(message) + '\n')
  }

  // An event whose answer the client's handlers decide.
  ask(kind, view, id, message) {
    return new Promise((resolveAnswer) => {
      this.waiting.set(`${kind}:${view.id}:${id}`, resolveAnswer)
      this.event(message)
    })
  }

  answer(kind, m) {
    const key = `${kind}:${m.view}:${kind === 'resource' ? m.req : m.nav}`
    const resolveAnswer = this.waiting.get(key)
    this.waiting.delete(key)
    resolveAnswer?.(m)
  }

  receive(m) {
    // Answers first: the page waits on them, and a queued step may be waiting on the page.
    if (m.op === 'resource' || m.op === 'navigationStarting') return this.answer(m.op, m)
    if (m.op === 'log') {
      state.log.push(m.text)
      if (m.text.startsWith('E_NOTIMPL ')) state.notImplemented.push(m.text.slice(10))
      return save()
    }
    this.queue = this.queue.then(() => this.watched(m)).catch((e) => {
      state.log.push(`harness: ${m.op}: ${e.message}`)
      save()
    })
  }

  // A step that Chromium never answers holds up every later one of this client: it says so.
  async watched(m) {
    const started = Date.now()
    const timer = setInterval(() => {
      console.log(`standin: ${m.op} (view ${m.view ?? '-'}) still waits after ${Date.now() - started} ms`)
    }, 10000)
    try {
      return await this.step(m)
    } finally {
      clearInterval(timer)
    }
  }

  async step(m) {
    if (m.op === 'environment') {
      this.pid = m.pid
      return
    }
    if (m.op === 'controller') return this.newView(m)
    const view = this.views.get(m.view)
    if (!view) return
    const r = view.record
    switch (m.op) {
      case 'setting':
        r.settings[m.name] = m.value
        break
      case 'bounds':
        r.bounds = m.rect
        r.dpi = m.dpi
        await this.fit(view)
        break
      case 'visible':
        r.visible = m.value
        break
      case 'background':
        r.background = m.argb
        break
      case 'focus':
        r.focus += 1
        break
      case 'filter':
        view.filters.push({ pattern: wildcard(m.uri), context: m.context })
        r.filters.push([m.uri, m.context])
        break
      case 'script':
        view.scripts.push(m.source)
        if (view.page) await view.page.addInitScript(m.source)
        r.scripts += 1
        break
      case 'navigate':
        r.navigations.push(m.uri)
        view.url = m.uri
        this.load(view, () => view.page.goto(m.uri))
        break
      case 'reload':
        r.reloads += 1
        this.load(view, () => view.page.reload())
        break
      case 'post':
        // In order, and never holding up the queue: delivery waits for the page's document.
        view.posts = view.posts.then(() =>
          view.page?.evaluate((json) => window.__standinDeliver?.(json), m.json).catch(() => {}))
        break
      case 'newWindow':
        r.newWindows.push({ uri: m.uri, handled: m.handled })
        break
      case 'close':
        view.closed = r.closed = true
        await view.page?.close().catch(() => {})
        view.page = null
        break
    }
    save()
  }

  async newView(m) {
    const record = {
      pid: this.pid, id: m.view, dpi: m.dpi, settings: {}, bounds: null, visible: true,
      firstBackground: m.background, background: null, focus: 0, filters: [], scripts: 0,
      navigations: [], reloads: 0,
      newWindows: [], processFailed: [], notices: [], closed: false, gone: false,
    }
    state.views.push(record)
    const view = {
      id: m.view, record, filters: [], scripts: [], url: null, page: null, closed: false,
      posts: Promise.resolve(), browser: null,
    }
    this.views.set(m.view, view)
    try {
      view.browser = await ensureBrowser()
    } catch (e) {
      // No browser process would start for it: the web view hears of that as of a browser end.
      record.processFailed.push(FAILED_BROWSER_EXITED)
      this.event({ ev: 'processFailed', view: view.id, kind: FAILED_BROWSER_EXITED })
      throw e
    }
    view.page = await this.openPage(view)
    save()
  }

  // A page for the view in the running browser, with WebView2's object and the client's scripts.
  // A Chromium that cannot open a page in 20 s is taken as hung and ended; its web views hear of it
  // as of any end of the browser process, so a client makes its web view again.
  async openPage(view) {
    const b = await ensureBrowser()
    const timer = setTimeout(() => {
      console.log(`standin: Chromium ${b.process.pid} opened no page in 20 s; it is ended`)
      b.process.kill('SIGKILL')
    }, 20000)
    try {
      return await this.setUpPage(view, b)
    } finally {
      clearTimeout(timer)
    }
  }

  async setUpPage(view, b) {
    const page = await b.context.newPage()
    await page.exposeBinding('__standinPost', ({ frame }, json, isString) => {
      if (frame !== page.mainFrame() || view.page !== page) return
      this.event({ ev: 'message', view: view.id, source: frame.url(), json,
                   ...(isString ? { string: JSON.parse(json) } : {}) })
    })
    await page.exposeBinding('__standinOpen', (_source, uri) => {
      if (view.page === page) this.event({ ev: 'newWindow', view: view.id, uri, userInitiated: true })
    })
    // Chromium names each navigation's kind as it starts, before its request: the request's
    // NavigationStarting carries it.
    const cdp = await page.context().newCDPSession(page)
    const { frameTree } = await cdp.send('Page.getFrameTree')
    cdp.on('Page.frameStartedNavigating', (e) => {
      if (e.frameId === frameTree.frame.id) view.navigationKind = NAVIGATION_KINDS[e.navigationType] ?? 2
    })
    await cdp.send('Page.enable')
    await page.exposeBinding('__standinNotice', ({ frame }, text) => {
      if (frame !== page.mainFrame()) return
      view.record.notices.push(text)
      save()
    })
    await page.addInitScript(shim)
    await page.addInitScript(noticeRecorder)
    for (const source of view.scripts) await page.addInitScript(source)
    await page.route('**/*', (route, request) => this.route(view, page, route, request))
    page.on('load', () => {
      if (view.page === page && view.navigation) {
        this.event({ ev: 'navigationCompleted', view: view.id, nav: view.navigation, success: true })
      }
    })
    page.on('crash', () => {
      if (view.page !== page) return
      view.crashed = true
      view.record.processFailed.push(FAILED_RENDER_EXITED)
      save()
      this.event({ ev: 'processFailed', view: view.id, kind: FAILED_RENDER_EXITED })
    })
    view.browser = b
    await this.fit(view, page)
    return page
  }

  // Navigate and Reload return at once; the load goes on beside the queue, which must stay free
  // for the answers the load waits on. A crashed page is replaced by a new one, as a new renderer.
  load(view, go) {
    const run = async () => {
      if (view.crashed || !view.page) {
        const old = view.page
        view.crashed = false
        view.page = await this.openPage(view)
        await old?.close().catch(() => {})
        if (view.url) return view.page.goto(view.url)
        return
      }
      return go()
    }
    run().catch(() => {})
  }

  async route(view, page, route, request) {
    const url = request.url()
    if (url.startsWith('data:') || url.startsWith('blob:')) return route.continue()
    if (request.isNavigationRequest() && request.frame() === page.mainFrame()) {
      const nav = this.nextNavigation++
      const kind = view.navigationKind ?? 2
      view.navigationKind = undefined
      const answer = await this.ask('navigationStarting', view, nav, {
        ev: 'navigationStarting', view: view.id, nav, uri: url, kind,
        userInitiated: false, redirected: request.redirectedFrom() !== null,
      })
      if (answer.cancel) {
        view.record.cancelled = (view.record.cancelled ?? 0) + 1
        save()
        this.event({ ev: 'navigationCompleted', view: view.id, nav, success: false,
                     error: ERROR_OPERATION_CANCELED })
        return route.abort('aborted')
      }
      view.navigation = nav
    }
    const context = contextOf(request.resourceType())
    const filtered = view.filters.some((f) =>
      f.pattern.test(url) && (f.context === 0 || f.context === context))
    if (filtered) {
      const req = this.nextRequest++
      const answer = await this.ask('resource', view, req, {
        ev: 'resource', view: view.id, req, uri: url, method: request.method(), context,
      })
      if (answer.status !== null && answer.status !== undefined) {
        return route.fulfill({ status: answer.status, headers: parseHeaders(answer.headers),
                               body: answer.body }).catch(() => {})
      }
    }
    // Not answered by the client: the network, and there is none.
    if (request.isNavigationRequest() && request.frame() === page.mainFrame()) {
      this.event({ ev: 'navigationCompleted', view: view.id, nav: view.navigation, success: false,
                   error: ERROR_DISCONNECTED })
    }
    return route.abort('internetdisconnected').catch(() => {})
  }

  // The page's size in CSS pixels: the controller's bounds at the window's scale.
  async fit(view, page = view.page) {
    const b = view.record.bounds
    if (!page || !b) return
    const scale = (view.record.dpi || 96) / 96
    const width = Math.round((b[2] - b[0]) / scale)
    const height = Math.round((b[3] - b[1]) / scale)
    if (width > 0 && height > 0) await page.setViewportSize({ width, height }).catch(() => {})
  }

  // The client's process has gone, whether it closed its web views first or not.
  ended() {
    clients.delete(this)
    for (const view of this.views.values()) {
      view.record.gone = true
      view.page?.close().catch(() => {})
    }
    for (const resolveAnswer of this.waiting.values()) resolveAnswer({ status: null, cancel: true })
    save()
  }
}

function wildcard(pattern) {
  const escaped = pattern.replace(/[.+?^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*')
  return new RegExp(`^${escaped}$`)
}

function parseHeaders(text) {
  const headers = {}
  for (const line of (text || '').split(/\r?\n/)) {
    const colon = line.indexOf(':')
    if (colon > 0) headers[line.slice(0, colon).trim()] = line.slice(colon + 1).trim()
  }
  return headers
}

const server = createServer((socket) => {
  socket.setNoDelay(true)
  new Client(socket)
})
server.listen(0, '127.0.0.1', () => {
  console.log(`standin: link 127.0.0.1:${server.address().port}`)
})

// Chromium is started at once, so that its endpoint is known before any client runs.
await ensureBrowser()

const stop = () => {
  browser?.process.kill()
  process.exit(0)
}
process.on('SIGTERM', stop)
process.on('SIGINT', stop)
