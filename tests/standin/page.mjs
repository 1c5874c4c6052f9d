// Drives the Windows client's page in the stand-in's Chromium, as a person would, through the
// DevTools endpoint that tests/standin/harness.mjs prints:
//
//   node tests/standin/page.mjs <devtools-url> <command> [args...]
//   node tests/standin/page.mjs serve <state.json>
//
// The second form keeps one connection for a whole test: each line on standard input is a JSON
// array [command, args...], answered by one JSON line {"ok":..., "out":"..."} on standard output.
// It connects again, to the endpoint state.json names then, after the browser has ended.
//
//   query <selector>             one line per element: "<class>|<text>|x y w h" (CSS pixels)
//   click-role <role> <name>     a click on the element a screen reader names so
//   text                         the page's visible text
//   eval <expression>            the value, as JSON
//   screenshot <file.png>
//   crash                        ends the page's renderer, as a crash would
//   busy <seconds>               keeps the page's renderer busy that long, as a long script
//                                would; returns at once
//
// Exit code (or "ok") false with a message when the page or the element is not there (after 5 s).
import { createRequire } from 'node:module'
import { readFileSync } from 'node:fs'
import { createInterface } from 'node:readline'
import { resolve, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const require = createRequire(resolve(here, '../../frontend/package.json'))
const { chromium } = require('playwright-core')

const ORIGIN = 'https://ac-client.localhost/'

if (process.argv[2] === 'serve') {
  const statePath = process.argv[3]
  let browser = null
  for await (const line of createInterface({ input: process.stdin })) {
    let answer
    try {
      const [command, ...args] = JSON.parse(line)
      if (!browser || !browser.isConnected()) {
        const { devtools } = JSON.parse(readFileSync(statePath, 'utf8'))
        browser = await chromium.connectOverCDP(devtools, { timeout: 5000 })
      }
      answer = { ok: true, out: await run(browser, command, args) }
    } catch (e) {
      answer = { ok: false, out: e.message.split('\n')[0] }
    }
    process.stdout.write(JSON.stringify(answer) + '\n')
  }
  process.exit(0)
}

const [endpoint, command, ...args] = process.argv.slice(2)
const browser = await chromium.connectOverCDP(endpoint, { timeout: 5000 })
let code = 0
try {
  const out = await run(browser, command, args)
  if (out !== '') console.log(out)
} catch (e) {
  console.error(`page.mjs ${command}: ${e.message.split('\n')[0]}`)
  code = 1
}
// Leaving drops only this connection: the browser and its pages stay (a close() could end them).
process.exit(code)

// One command on the client's page; its output, lines joined.
async function run(browser, command, args) {
  const page = await clientPage(browser)
  switch (command) {
    case 'query': {
      const rows = await page.$$eval(args[0], (els) => els.map((e) => {
        const r = e.getBoundingClientRect()
        return `${e.className}|${e.textContent.trim().replace(/\s+/g, ' ')}|` +
          `${Math.round(r.x)} ${Math.round(r.y)} ${Math.round(r.width)} ${Math.round(r.height)}`
      }))
      return rows.join('\n')
    }
    case 'click-role':
      await page.getByRole(args[0], { name: args[1], exact: true }).click({ timeout: 5000 })
      return ''
    case 'text':
      return await page.innerText('body')
    case 'eval':
      return JSON.stringify(await page.evaluate(args[0]))
    case 'screenshot':
      await page.screenshot({ path: args[0] })
      return ''
    case 'crash': {
      const session = await page.context().newCDPSession(page)
      await session.send('Page.crash').catch(() => {}) // the renderer ends before it answers
      await session.detach().catch(() => {})
      return ''
    }
    case 'busy': {
      // The loop starts after this evaluation has answered, so that the command returns.
      const ms = Math.round(Number(args[0]) * 1000)
      await page.evaluate((ms) => {
        setTimeout(() => { const end = Date.now() + ms; while (Date.now() < end); }, 0)
      }, ms)
      return ''
    }
    default:
      throw new Error(`unknown command ${command}`)
  }
}

// The newest page on the client's origin, waited for up to 5 s.
async function clientPage(browser) {
  for (let i = 0; i < 50; i++) {
    const pages = browser.contexts().flatMap((c) => c.pages())
      .filter((p) => p.url().startsWith(ORIGIN))
    if (pages.length) return pages[pages.length - 1]
    await new Promise((r) => setTimeout(r, 100))
  }
  throw new Error('no page of the client is open')
}
