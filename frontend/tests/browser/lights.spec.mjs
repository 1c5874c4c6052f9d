// Light and fresh-air views in a real browser: the size each layout asks for, the layout at the
// resulting (clamped) window size, taps through the fake bridge, and screenshots.
import { join } from 'node:path'
import { noticeGone, noticeLook, settled } from './waits.mjs'

export const lamps = (n, lit = []) =>
  Array.from({ length: n }, (_, i) => ({ entity_id: `switch.l${i + 1}`, device_name: `设备${i + 1}`, state: lit.includes(i) ? 'on' : 'off' }))
export const unit = (state = 'off', fanMode = 'medium') => [{ entity_id: 'fan.fa1', device_name: '新风', state, fanMode }]
export const names = {
  col1: { single: '主灯' },
  col2: { left: '', right: '' },
  col3: { left: '筒灯', middle: '灯带', right: '射灯' },
  col4: { first: '', second: '', third: '', fourth: '' },
  col6: { first: '', second: '', third: '', fourth: '', fifth: '', sixth: '' },
}

export function ack(extra) {
  return {
    cmd: 'CLIENT_REGISTER_ACK', result: 0, msg: '', roomNo: '101', roomName: 'A区 101', allowControl: true,
    minTemp: 16, maxTemp: 30, currentSetTemp: 26, hideMode: false,
    lightEnabled: false, lightDevices: [], freshAirEnabled: false, freshAirDevices: [],
    switchNames: null, col1: null, col2: null, col3: null, col4: null, col6: null,
    lightOnlyMode: false, freshAirOnlyMode: false,
    supportName: '', supportPhone: '', hideSupportInfo: 0,
    ...extra,
  }
}

function check(cond, message) {
  if (!cond) throw new Error(message)
}

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v))

// Opens the page, delivers the acknowledgement, checks the size request and resizes the viewport
// the way the native window would (clamped to 280..480 × 280..600).
async function open(ctx, payload, requested, responses = {}) {
  const page = await ctx.openPage({ responses })
  await page.waitForSelector('.app-root')
  await page.evaluate((p) => window.__emit('register-ack', p), payload)
  // The connected notice is the acknowledgement's last step, after every size request.
  await page.waitForSelector('.toast.success, .lp-toast.success')
  const sizes = await page.evaluate(() => window.__calls.filter((c) => c.method === 'SetWindowSize').map((c) => c.args))
  const last = sizes[sizes.length - 1]
  check(JSON.stringify(last) === JSON.stringify(requested), `asked for ${JSON.stringify(sizes)}, want last ${JSON.stringify(requested)}`)
  await page.setViewportSize({ width: clamp(requested[0], 280, 480), height: clamp(requested[1], 280, 600) })
  return page
}

const shot = (ctx, page, name) => page.screenshot({ path: join(ctx.outDir, `page-lights-${name}.png`) })

// Once the notice has gone, nothing on the page keeps animating.
async function still(page) {
  const running = await page.evaluate(() => document.getAnimations().map((a) => a.animationName ?? a.transitionProperty))
  check(running.length === 0, `animations still running: ${running}`)
}

const columns = (page) =>
  page.$eval('.lp-grid', (el) => getComputedStyle(el).gridTemplateColumns.split(' ').filter(Boolean).length)

// Every match lies fully inside the window and is not covered by anything at its centre.
async function allVisible(page, selector) {
  const problems = await page.$$eval(selector, (els) =>
    els.flatMap((el, i) => {
      const r = el.getBoundingClientRect()
      const inside = r.left >= 0 && r.top >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)
      return inside && hit && el.contains(hit) ? [] : [`#${i} ${JSON.stringify([r.left, r.top, r.right, r.bottom])}`]
    }),
  )
  check(problems.length === 0, `${selector} not fully shown at ${await page.evaluate(() => [innerWidth, innerHeight])}: ${problems}`)
}

const calls = (page, method) => page.evaluate((m) => window.__calls.filter((c) => c.method === m).map((c) => c.args), method)

export const tests = [
  [
    'light only with 1, 4 and 7 lights: size, columns, cards in view',
    async (ctx) => {
      for (const [n, requested, cols] of [
        [1, [200, 230], 1],
        [4, [280, 390], 2],
        [7, [320, 550], 3],
      ]) {
        const page = await open(ctx, ack({ lightOnlyMode: true, lightDevices: lamps(n, [0, 4]), switchNames: names }), requested)
        await page.waitForSelector(`.lp-grid.grid-${n}`)
        check((await columns(page)) === cols, `${n} lights: ${await columns(page)} columns, want ${cols}`)
        check((await page.textContent('.lp-title')) === '灯光', 'light-only title')
        await allVisible(page, '.lp-card')
        await allVisible(page, '.lp-close')
        await noticeGone(page)
        await still(page)
        await shot(ctx, page, `only-${n}`)
        check(page.offsite.length === 0, `requests left the page's server: ${page.offsite}`)
        await page.close()
      }
    },
  ],
  [
    'light taps: a lit card goes off after the call; a failed call turns the notice red',
    async (ctx) => {
      const page = await open(ctx, ack({ lightOnlyMode: true, lightDevices: lamps(2, [0]) }), [280, 230])
      const [green] = await noticeLook(page, '.lp-toast.success')
      check(green === 'rgb(16, 185, 129)', `success notice ${green}`)
      await page.click('.lp-card.on')
      await page.waitForSelector('.lp-card.on', { state: 'detached' })
      check(JSON.stringify(await calls(page, 'ControlLight')) === '[["switch.l1","turn_off"]]', 'turn_off sent')
      await page.evaluate(() => window.__emit('light-status-push', { cmd: 'LIGHT_STATUS_PUSH', entityId: 'switch.l2', state: 'on' }))
      await page.waitForSelector('.lp-card.on')
      await page.close()

      const failing = await open(ctx, ack({ lightOnlyMode: true, lightDevices: lamps(1) }), [200, 230], {
        ControlLight: { error: 'not connected' },
      })
      await noticeGone(failing)
      await failing.click('.lp-card')
      const red = await noticeLook(failing, '.lp-toast.error')
      check(JSON.stringify(red) === '["rgb(239, 68, 68)","灯光控制失败"]', `error notice ${red}`)
      check(!(await failing.locator('.lp-card.on').count()), 'failed call changed the light')
      await failing.close()
    },
  ],
  [
    'light only with a fresh-air section: everything fits, fans wait for the unit',
    async (ctx) => {
      const page = await open(
        ctx,
        ack({ lightOnlyMode: true, lightDevices: lamps(3, [1]), switchNames: names, freshAirEnabled: true, freshAirDevices: unit() }),
        [320, 320],
      )
      await page.waitForSelector('.light-panel.with-freshair .lp-freshair-section')
      check((await page.textContent('.lp-title')) === 'A区 101', 'room title')
      await noticeGone(page)
      await allVisible(page, '.lp-card')
      await allVisible(page, '.lp-fa-power')
      await allVisible(page, '.lp-fa-fan-btn')
      // The button says it is disabled while the unit is off; a tap still reaches it.
      await page.click('.lp-fa-fan-btn >> nth=2', { force: true })
      check((await calls(page, 'ControlFreshAir')).length === 0, 'fan tap while off was sent')
      await shot(ctx, page, 'only-freshair')
      await page.click('.lp-fa-power')
      await page.waitForSelector('.lp-fa-power.active')
      await page.click('.lp-fa-fan-btn >> nth=2')
      check(
        JSON.stringify(await calls(page, 'ControlFreshAir')) === '[["fan.fa1","power","on"],["fan.fa1","fan","high"]]',
        `fresh-air calls ${JSON.stringify(await calls(page, 'ControlFreshAir'))}`,
      )
      await page.close()
    },
  ],
  [
    'fresh-air only: 300 × 240 asked, body fits 300 × 280',
    async (ctx) => {
      const page = await open(
        ctx,
        ack({ freshAirOnlyMode: true, freshAirEnabled: true, freshAirDevices: unit('fan_only', 'low') }),
        [300, 240],
      )
      await page.waitForSelector('.fa-panel .fa-power-btn.active')
      await noticeGone(page)
      await still(page)
      await allVisible(page, '.fa-power-btn')
      await allVisible(page, '.fa-fan-grid .grid-btn')
      check((await page.textContent('.fa-fan-grid .grid-btn.active')).trim() === '低速', 'active fan cell')
      await shot(ctx, page, 'freshair-only')
      await page.close()
    },
  ],
  [
    'fresh-air only: the running power button stays green under the mouse; titles and close as in the other panels',
    async (ctx) => {
      const page = await open(
        ctx,
        ack({ freshAirOnlyMode: true, freshAirEnabled: true, freshAirDevices: unit('fan_only', 'low') }),
        [300, 240],
      )
      await page.waitForSelector('.fa-power-btn.active')
      await page.hover('.fa-power-btn.active')
      await settled(page)
      const look = await page.$eval('.fa-power-btn', (el) => [getComputedStyle(el).backgroundImage, getComputedStyle(el).borderTopColor])
      check(
        look[0].includes('rgb(236, 253, 245)') && look[1] === 'rgb(52, 211, 153)',
        `running power button under the mouse: ${look}`,
      )
      // The block title sits 4 px in from its section, as the panel's own grids' titles do.
      const offset = await page.$eval('.fa-fan-section .group-title', (el) =>
        el.getBoundingClientRect().left - el.parentElement.getBoundingClientRect().left,
      )
      check(offset === 4, `风速 title ${offset} px in, want 4`)
      const regions = await page.evaluate(() =>
        ['.lp-header', '.lp-close', '.fa-body'].map((s) => getComputedStyle(document.querySelector(s)).getPropertyValue('-webkit-app-region')),
      )
      check(JSON.stringify(regions) === '["drag","no-drag","no-drag"]', `drag regions ${regions}`)
      check(!(await page.locator('.lp-close.close-btn').count()), 'the close button borrows close-btn')
      await page.close()

      const ac = await open(ctx, ack({}), [360, 600])
      const acOffset = await ac.$eval('.setting-block .group-title', (el) =>
        el.getBoundingClientRect().left - el.parentElement.getBoundingClientRect().left,
      )
      check(acOffset === 4, `air-conditioner block title ${acOffset} px in, want 4`)
      await ac.close()
    },
  ],
  [
    'air conditioner with both sidebars: 530 × 600 asked; fan buttons take no input while off',
    async (ctx) => {
      const page = await open(
        ctx,
        ack({
          lightEnabled: true,
          lightDevices: lamps(3, [0]),
          switchNames: names,
          col3: { visibleSwitches: ['left', 'middle', 'right'], controllableSwitches: ['left', 'middle'], autoOnSwitches: null, autoOffSwitches: null },
          freshAirEnabled: true,
          freshAirDevices: unit(),
        }),
        [530, 600],
      )
      await page.waitForSelector('.freshair-sidebar')
      await page.waitForSelector('.light-sidebar')
      const [fa, panel, light] = await Promise.all(
        ['.freshair-sidebar', '.fluid-panel', '.light-sidebar'].map((s) => page.locator(s).boundingBox()),
      )
      check(Math.round(fa.width) === 70 && Math.round(light.width) === 70, `sidebars ${fa.width} and ${light.width} wide`)
      check(fa.x + fa.width <= panel.x && panel.x + panel.width <= light.x, 'fresh air left, panel, lights right')
      check(light.x + light.width <= 480, 'light sidebar inside the window')
      await noticeGone(page)
      await still(page)
      await allVisible(page, '.light-sidebar-btn')
      // While the unit is off the fan buttons let taps through to nothing.
      const taken = await page.$$eval('.freshair-sidebar-btn.fa-disabled', (els) =>
        els.map((el) => {
          const r = el.getBoundingClientRect()
          return el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2))
        }),
      )
      check(JSON.stringify(taken) === '[false,false,false]', `disabled fan buttons take input: ${taken}`)
      await shot(ctx, page, 'ac-both')

      await page.click('.light-sidebar-btn.disabled')
      await page.waitForSelector('.toast')
      check((await page.textContent('.toast')).includes('无权操作此灯光'), 'no-permission notice')
      check((await calls(page, 'ControlLight')).length === 0, 'a locked light was switched')

      await page.evaluate(() => window.__emit('freshair-status-push', { cmd: 'FRESHAIR_STATUS_PUSH', entityId: 'fan.fa1', state: 'fan_only', fanMode: 'low' }))
      await page.waitForSelector('.freshair-sidebar-btn.active >> text=运行')
      await page.click('.freshair-sidebar-btn >> text=高速')
      check(JSON.stringify(await calls(page, 'ControlFreshAir')) === '[["fan.fa1","fan","high"]]', 'fan tap sent once running')
      await page.close()
    },
  ],
]
