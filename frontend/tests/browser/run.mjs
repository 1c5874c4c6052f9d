// Runs every tests/browser/*.spec.mjs in sequence against the built page in Debian's Chromium.
// Each spec exports `tests`, a list of [name, async (ctx) => {}]; a test fails by throwing.
// The page is built once into a temporary folder and served from 127.0.0.1 only.
import { mkdtempSync, readdirSync, rmSync, mkdirSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve, dirname } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { build } from 'vite'
import { chromium } from 'playwright-core'
import { serveDir } from './server.mjs'
import { fakeBridge } from './fake-bridge.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const frontend = resolve(here, '../..')
const outDir = resolve(process.env.BUILD_DIR || resolve(frontend, '../build'))
mkdirSync(outDir, { recursive: true })

const only = process.argv[2] // optional substring filter on spec file names
const specs = readdirSync(here)
  .filter((f) => f.endsWith('.spec.mjs') && (!only || f.includes(only)))
  .sort()

const work = mkdtempSync(join(tmpdir(), 'page-browser-'))
const dist = join(work, 'dist')
let passed = 0
let failed = 0
let server
let context
try {
  await build({ root: frontend, logLevel: 'warn', build: { outDir: dist, emptyOutDir: true } })
  server = await serveDir(dist)
  context = await chromium.launchPersistentContext(join(work, 'profile'), {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
    viewport: { width: 360, height: 600 },
  })

  // A fresh page at the given size with the fake native bridge installed before any script.
  async function openPage({ width = 360, height = 600, responses = {} } = {}) {
    const page = await context.newPage()
    const offsite = []
    page.on('request', (r) => {
      if (!r.url().startsWith(server.url) && !r.url().startsWith('data:')) offsite.push(r.url())
    })
    await page.setViewportSize({ width, height })
    await page.addInitScript(fakeBridge, responses)
    await page.goto(server.url + 'index.html')
    page.offsite = offsite
    return page
  }
  const ctx = { openPage, outDir, url: server.url }

  for (const file of specs) {
    const mod = await import(pathToFileURL(join(here, file)).href)
    // A spec that lost its list would otherwise run nothing and say nothing.
    if (!Array.isArray(mod.tests) || mod.tests.length === 0) {
      failed++
      console.log(`FAIL ${file}: exports no tests`)
      continue
    }
    for (const [name, fn] of mod.tests) {
      try {
        await fn(ctx)
        passed++
        console.log(`ok   ${file}: ${name}`)
      } catch (e) {
        failed++
        console.log(`FAIL ${file}: ${name}\n     ${String(e?.stack ?? e).split('\n').join('\n     ')}`)
      }
    }
  }
} catch (e) {
  failed++
  console.log(`FAIL harness: ${e?.stack ?? e}`)
} finally {
  await context?.close().catch(() => {})
  await server?.close()
  rmSync(work, { recursive: true, force: true })
}
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed === 0 && passed > 0 ? 0 : 1)
