// Layout of the air-conditioner panel in a real browser, plus screenshots of its main states.
import { join } from 'node:path'
import { noticeGone, noticeLook, settled } from './waits.mjs'

const room = {
  result: 0,
  roomNo: '101',
  roomName: 'A区 101',
  allowControl: true,
  minTemp: 16,
  maxTemp: 30,
  supportName: '网管小王',
  supportPhone: '13800000000',
}
const status = (extra) => ({
  currentTemp: 27,
  setTemp: 24,
  mode: 'cool',
  fanSpeed: 'auto',
  power: 'on',
  allowClientControl: true,
  ...extra,
})

function check(cond, message) {
  if (!cond) throw new Error(message)
}

async function box(page, selector) {
  const b = await page.locator(selector).first().boundingBox()
  check(b, `${selector} is not rendered`)
  return b
}

async function connected(ctx, push) {
  const page = await ctx.openPage()
  await page.waitForSelector('.fluid-panel-wrapper')
  await page.evaluate(([r, s]) => {
    window.__emit('register-ack', r)
    window.__emit('status-push', s)
  }, [room, push])
  await page.waitForSelector('.indicator.online')
  await page.waitForSelector('.toast.success') // the connected notice, which noticeGone waits out
  return page
}

async function shot(ctx, page, name) {
  await page.screenshot({ path: join(ctx.outDir, `page-${name}.png`) })
}

export const tests = [
  [
    'set point and buttons follow a 600-pixel window; the swing block makes it compact',
    async (ctx) => {
      const page = await connected(ctx, status())
      const val = await box(page, '.val')
      const btn = await box(page, '.adjust-btn.minus')
      check(Math.round(val.height) === 90, `set point ${val.height} px high, want 90`)
      check(Math.round(btn.width) === 48, `temperature button ${btn.width} px across, want 48`)
      check(!(await page.locator('.fluid-panel-wrapper.compact').count()), 'compact without swing block')

      await page.evaluate((s) => window.__emit('status-push', s), status({ swingModes: ['off', 'vertical', 'horizontal', 'both'] }))
      await page.waitForSelector('.swing-grid')
      check(await page.locator('.fluid-panel-wrapper.compact').count(), 'wrapper lacks compact')
      const small = await box(page, '.val')
      check(Math.round(small.height) === 72, `compact set point ${small.height} px high, want 72`)
      // The whole panel still fits the window without scrolling.
      const overflow = await page.$eval('.main-content', (el) => el.scrollHeight - el.clientHeight)
      check(overflow <= 0, `compact content overflows by ${overflow} px`)
      await noticeGone(page)
      await shot(ctx, page, 'swing')
      check(page.offsite.length === 0, `requests left the page's server: ${page.offsite}`)
      await page.close()
    },
  ],
  [
    'with the swing block the mode name stays in small type; the close button has no tooltip',
    async (ctx) => {
      const swing = { swingModes: ['off', 'vertical', 'horizontal', 'both'] }
      for (const [mode, size] of [['auto', '48px'], ['fan_only', '48px'], ['dry', '48px'], ['cool', '72px']]) {
        const page = await connected(ctx, status({ mode, ...swing }))
        await page.waitForSelector('.fluid-panel-wrapper.compact')
        const got = await page.$eval('.val', (el) => getComputedStyle(el).fontSize)
        check(got === size, `${mode} with the swing block: value in ${got}, want ${size}`)
        check(!(await page.$eval('.close-btn', (el) => el.hasAttribute('title'))), 'close button has a tooltip')
        await page.close()
      }
    },
  ],
  [
    'screenshots: disconnected, cooling, heating, auto, off, hide mode',
    async (ctx) => {
      const page = await ctx.openPage()
      await page.waitForSelector('.room-name')
      check((await page.textContent('.room-name')) === '未连接', 'disconnected label')
      await settled(page)
      await shot(ctx, page, 'disconnected')
      await page.close()

      for (const [name, push] of [
        ['cooling', status()],
        ['heating', status({ mode: 'heat', setTemp: 28 })],
        ['auto', status({ mode: 'auto' })],
        ['off', status({ power: 'off' })],
      ]) {
        const p = await connected(ctx, push)
        await noticeGone(p)
        await shot(ctx, p, name)
        await p.close()
      }

      const hidden = await ctx.openPage()
      await hidden.waitForSelector('.fluid-panel-wrapper')
      await hidden.evaluate((r) => window.__emit('register-ack', { ...r, hideMode: true }), room)
      await hidden.waitForSelector('.unavailable-panel')
      await settled(hidden)
      await shot(ctx, hidden, 'hide-mode')
      await hidden.close()
    },
  ],
  [
    'a notice pops in and is a pale orange pill for warnings',
    async (ctx) => {
      const page = await connected(ctx, status())
      await page.evaluate(() => window.__emit('adjust-ack', { result: -5 }))
      const [bg] = await noticeLook(page, '.toast.warning')
      check(bg === 'rgba(255, 237, 213, 0.95)', `warning notice background ${bg}`)
      await shot(ctx, page, 'warning')
      await page.close()
    },
  ],
  [
    'switching on to heating eases the background, then nothing animates',
    async (ctx) => {
      const page = await connected(ctx, status({ power: 'off' }))
      await noticeGone(page)
      check((await page.evaluate(() => document.getAnimations().length)) === 0, 'animations while idle')
      const bgOff = await page.$eval('.fluid-panel-wrapper', (el) => getComputedStyle(el).backgroundImage)
      check(bgOff.includes('rgb(245, 245, 247)'), `off background ${bgOff}`)
      await page.evaluate((s) => window.__emit('status-push', s), status({ mode: 'heat' }))
      // Read as the class arrives: the transition it starts lasts only 0.4 s.
      const running = await page
        .waitForFunction(() => {
          const wrapper = document.querySelector('.fluid-panel-wrapper.mode-heat')
          if (!wrapper) return null
          getComputedStyle(wrapper).getPropertyValue('--bg-from') // the style update starts it
          return document.getAnimations().map((a) => [a.transitionProperty, a.effect.getTiming().duration])
        })
        .then((list) => list.jsonValue())
      check(
        running.some(([p, d]) => p === '--bg-from' && d === 400),
        `no 0.4 s background transition: ${JSON.stringify(running)}`,
      )
      await settled(page)
      check((await page.evaluate(() => document.getAnimations().length)) === 0, 'animations after settling')
      const bgHeat = await page.$eval('.fluid-panel-wrapper', (el) => getComputedStyle(el).backgroundImage)
      check(bgHeat.includes('rgb(255, 243, 224)'), `heating background ${bgHeat}`)
      await page.close()
    },
  ],
]
