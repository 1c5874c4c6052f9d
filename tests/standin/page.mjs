// Drives the Windows client's page in the stand-in's Chromium, as a person would, through the
// DevTools endpoint that tests/standin/harness.mjs prints:
//
//   node tests/standin/page.mjs <devtools-url> <command> [args...]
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
// Exit code 1 with a message when the page or the element is not there (after 5 s).
import { createRequire } from 'node:module'
import { resolve, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const require = createRequire(resolve(here, '../../frontend/package.json'))
const { chromium } = require('playwright-core')

const ORIGIN = 'https://ac-client.localhost/'
const [endpoint, command, ...args] = process.argv.slice(2)

const browser = await chromium.connectOverCDP(endpoint, { timeout: 5000 })
let code = 0
try {
  const page = await clientPage()
  switch (command) {
    case 'query': {
      const rows = await page.$$eval(args[0], (els) => els.map((e) => {
        const r = e.getBoundingClientRect()
        return `${e.className}|${e.textContent.trim().replace(/\s+/g, ' ')}|` +
          `${Math.round(r.x)} ${Math.round(r.y)} ${Math.round(r.width)} ${Math.round(r.height)}`
      }))
      for (const row of rows) console.log(row)
      break
    }
    case 'click-role':
      await page.getByRole(args[0], { name: args[1], exact: true }).click({ timeout: 5000 })
      break
    case 'text':
      console.log(await page.innerText('body'))
      break
    case 'eval':
      console.log(JSON.stringify(await page.evaluate(args[0])))
      break
    case 'screenshot':
      await page.screenshot({ path: args[0] })
      break
    case 'crash': {
      const session = await page.context().newCDPSession(page)
      await session.send('Page.crash').catch(() => {}) // the renderer ends before it answers
      break
    }
    case 'busy': {
      // The loop starts after this evaluation has answered, so that the command returns.
      const ms = Math.round(Number(args[0]) * 1000)
      await page.evaluate((ms) => {
        setTimeout(() => { const end = Date.now() + ms; while (Date.now() < end); }, 0)
      }, ms)
      break
    }
    default:
      throw new Error(`unknown command ${command}`)
  }
} catch (e) {
  console.error(`page.mjs ${command}: ${e.message.split('\n')[0]}`)
  code = 1
}
// Leaving drops only this connection: the browser and its pages stay (a close() could end them).
process.exit(code)

// The newest page on the client's origin, waited for up to 5 s.
async function clientPage() {
  for (let i = 0; i < 50; i++) {
    const pages = browser.contexts().flatMap((c) => c.pages())
      .filter((p) => p.url().startsWith(ORIGIN))
    if (pages.length) return pages[pages.length - 1]
    await new Promise((r) => setTimeout(r, 100))
  }
  throw new Error('no page of the client is open')
}
