// The Linux side of the stand-in WebView2 runtime (tests only): it holds the client's page in a
// real Chromium, driven through playwright-core, and speaks with the stand-in runtime inside the
// Windows client (tests/standin/runtime) over one loopback connection per client process, one JSON
// object a line each way.
//
//   node tests/standin/harness.mjs <state-folder>
//
// Prints "standin: link 127.0.0.1:<port>" once it listens, "standin: control 127.0.0.1:<port>"
// for the tests' requests (below), and "standin: devtools <url>" each time it has started Chromium
// (other checks drive the page through that endpoint). What the client set (settings, bounds,
// visibility, background colour, filters, navigations) is kept in <state-folder>/state.json,
// rewritten whole at every change; so is every notice the pages of a web view showed (their live
// regions' texts, each page's own once), even one gone before a test looked.
//
// The control port takes one JSON object a line and answers each with one line:
//   {"op":"processFailed","process":"gpu"|"utility"}  a GPU or a utility process of the runtime
//                                   exits: each live web view hears of it
//   {"op":"failNext","what":"environment"|"controller"}  the next one each client makes fails
//   {"op":"session","message":"query"}  Windows' WM_QUERYENDSESSION to each client's window;
//   {"op":"session","message":"end","ends":false}  and its WM_ENDSESSION
// A renderer that leaves a ping unanswered for 2 s is reported as unresponsive, and again every
// 2 s while it stays so, as the runtime reports one "every few seconds".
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
const FAILED_RENDER_UNRESPONSIVE = 2
const FAILED_UTILITY_EXITED = 4
const FAILED_GPU_EXITED = 6
const REASON_UNEXPECTED = 0
const REASON_UNRESPONSIVE = 1
const REASON_TERMINATED = 2
const REASON_CRASHED = 3
const STILL_ACTIVE = 259
// What the runtime tells of each failure the stand-in raises (ICoreWebView2ProcessFailedEventArgs2).
const FAILURES = {
  browser: { kind: FAILED_BROWSER_EXITED, reason: REASON_TERMINATED, exitCode: 1 },
  renderer: { kind: FAILED_RENDER_EXITED, reason: REASON_CRASHED, exitCode: 1 },
  unresponsive: { kind: FAILED_RENDER_UNRESPONSIVE, reason: REASON_UNRESPONSIVE, exitCode: STILL_ACTIVE },
  gpu: { kind: FAILED_GPU_EXITED, reason: REASON_CRASHED, exitCode: -1073741819 }, // 0xC0000005
  utility: { kind: FAILED_UTILITY_EXITED, reason: REASON_UNEXPECTED, exitCode: 1,
             description: 'Audio Service' },
}
const PING_EVERY_MS = 500
const UNRESPONSIVE_AFTER_MS = 2000
const UNRESPONSIVE_REPORT_MS = 2000
const ERROR_DISCONNECTED = 11
const ERROR_OPERATION_CANCELED = 14
const CONTEXTS = {
  document: 1, stylesheet: 2, image: 3, media: 4, font: 5, script: 6, xhr: 7, fetch: 8,
  texttrack: 9, eventsource: 10, websocket: 11, manifest: 12, ping: 14, cspreport: 15,
}
const contextOf = (resourceType) => CONTEXTS[resourceType] ?? 16

// ---- what the tests read ----

const state = { devtools: null, browserPid: null, views: [], notImplemented: [], log: [], session: [],
                environments: 0 }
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
  // Its children may still be writing there: a folder left behind must not end the harness.
  try {
    rmSync(b.profile, { recursive: true, force: true, maxRetries: 5 })
  } catch (e) {
    console.log(`standin: ${b.profile} stays: ${e.message}`)
  }
  for (const client of clients) {
    for (const view of client.views.values()) {
      if (view.closed || view.browser !== b) continue
      view.page = null
      client.failed(view, 'browser')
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
      state.environments += 1
      return save()
    }
    // In the queue, after whatever the client did before it answered.
    if (m.op === 'session') {
      state.session.push({ pid: this.pid, message: m.message, answer: m.answer })
      return save()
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
      this.failed(view, 'browser')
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
      this.failed(view, 'renderer')
    })
    view.browser = b
    await this.fit(view, page)
    await this.watchRenderer(view, page)
    return page
  }

  // The web view hears of a failed process (FAILURES names them); the record keeps its kind.
  failed(view, what) {
    const f = FAILURES[what]
    view.record.processFailed.push(f.kind)
    save()
    this.event({ ev: 'processFailed', view: view.id, ...f })
  }

  // A ping through DevTools that the page's renderer leaves unanswered: it is busy (a long script,
  // a loaded machine), and the web view hears of it as of an unresponsive renderer.
  async watchRenderer(view, page) {
    const session = await page.context().newCDPSession(page).catch(() => null)
    if (!session) return
    let sent = null
    let reported = 0
    const timer = setInterval(() => {
      if (view.page !== page || page.isClosed()) {
        clearInterval(timer)
        session.detach().catch(() => {})
        return
      }
      if (view.crashed) return
      const now = Date.now()
      if (sent === null) {
        sent = now
        session.send('Runtime.evaluate', { expression: '0' }).catch(() => {}).finally(() => { sent = null })
      } else if (now - sent >= UNRESPONSIVE_AFTER_MS && now - reported >= UNRESPONSIVE_REPORT_MS) {
        reported = now
        this.failed(view, 'unresponsive')
      }
    }, PING_EVERY_MS)
  }

  liveViews() {
    return [...this.views.values()].filter((v) => !v.closed && v.page)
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

// A test's request on the control port; the answer says how many web views or clients it reached.
function control(request) {
  switch (request.op) {
    case 'processFailed': {
      if (!['gpu', 'utility'].includes(request.process)) break
      let views = 0
      for (const client of clients) {
        for (const view of client.liveViews()) {
          client.failed(view, request.process)
          views += 1
        }
      }
      return { ok: true, views }
    }
    case 'failNext':
      if (!['environment', 'controller'].includes(request.what)) break
      for (const client of clients) client.event({ ev: 'failNext', what: request.what })
      return { ok: true, clients: clients.size }
    case 'session':
      for (const client of clients) {
        client.event({ ev: 'session', message: request.message, ends: request.ends === true })
      }
      return { ok: true, clients: clients.size }
  }
  return { ok: false, error: `unknown request ${JSON.stringify(request)}` }
}

const controlServer = createServer((socket) => {
  let text = ''
  socket.on('data', (data) => {
    text += data
    for (let end; (end = text.indexOf('\n')) >= 0;) {
      const line = text.slice(0, end)
      text = text.slice(end + 1)
      let answer
      try {
        answer = control(JSON.parse(line))
      } catch (e) {
        answer = { ok: false, error: e.message }
      }
      socket.write(JSON.stringify(answer) + '\n')
    }
  })
  socket.on('error', () => {})
})
await new Promise((listening) => controlServer.listen(0, '127.0.0.1', listening))
console.log(`standin: control 127.0.0.1:${controlServer.address().port}`)

// Chromium is started at once, so that its endpoint is known before any client runs.
await ensureBrowser()

const stop = () => {
  browser?.process.kill()
  process.exit(0)
}
process.on('SIGTERM', stop)
process.on('SIGINT', stop)
