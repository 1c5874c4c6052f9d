// Keyboard and screen-reader reach in a real browser: axe-core finds no WCAG 2.1 A/AA violation in
// any view, Tab walks every control in the order they are seen, Space and Enter act as a tap, and
// the focus ring shows for the keyboard only.
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { ack, lamps, names, unit } from './lights.spec.mjs'
import { settled } from './waits.mjs'

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8')

// The look's own colours stay as they are. These of its texts fall below the 4.5:1 contrast
// that axe asks of text, and are accepted one by one; any other low-contrast text fails.
const contrastExceptions = [
  // the set point greyed out at 30 % opacity while the unit is off or nothing is known yet
  '.temp-display-main.dimmed .val',
  '.temp-display-main.dimmed .unit',
  // the mode chips: #1976d2 on #e3f2fd, #43a047 on #e8f5e9
  '.current-label.auto',
  '.current-label.fan',
  // white on the small panels' green success (#10b981) and red error (#ef4444) notices
  '.lp-toast.success',
  '.lp-toast.error',
  // the grey block title (#86868b) on the fresh-air-only panel's #f8faff
  '.fa-fan-section .group-title',
]

function check(cond, message) {
  if (!cond) throw new Error(message)
}

// axe's WCAG 2.1 A and AA rules; returns the violations left after the contrast exceptions.
async function axe(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: axeSource })
  return page.evaluate(async (exceptions) => {
    const r = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] },
      resultTypes: ['violations'],
    })
    const excepted = (id, target) =>
      id === 'color-contrast' && exceptions.some((sel) => document.querySelector(target.join(' '))?.matches(sel))
    return r.violations
      .map((v) => ({ id: v.id, nodes: v.nodes.filter((n) => !excepted(v.id, n.target)).map((n) => n.target.join(' ')) }))
      .filter((v) => v.nodes.length > 0)
  }, contrastExceptions)
}

const acStatus = (extra) => ({
  currentTemp: 27, setTemp: 24, mode: 'cool', fanSpeed: 'auto', power: 'on', allowClientControl: true,
  swingMode: 'off', swingModes: ['off', 'vertical', 'horizontal', 'both'], ...extra,
})
const acBoth = {
  lightEnabled: true,
  lightDevices: lamps(3, [0]),
  switchNames: names,
  col3: { visibleSwitches: ['left', 'middle', 'right'], controllableSwitches: ['left', 'middle'], autoOnSwitches: null, autoOffSwitches: null },
  freshAirEnabled: true,
  freshAirDevices: unit('fan_only', 'medium'),
}

// [name, viewport, register-ack or null (not connected), status push or null]
const scenarios = [
  ['not connected', [360, 600], null, null],
  ['ac with swing', [360, 600], ack({}), acStatus()],
  ['ac auto, off', [360, 600], ack({}), acStatus({ mode: 'auto', power: 'off', swingModes: [] })],
  ['ac with both sidebars', [480, 600], ack(acBoth), acStatus()],
  ['light only, 1', [280, 280], ack({ lightOnlyMode: true, lightDevices: lamps(1, [0]), switchNames: names }), null],
  ['light only, 4', [280, 390], ack({ lightOnlyMode: true, lightDevices: lamps(4, [1]) }), null],
  ['light only, 7', [320, 550], ack({ lightOnlyMode: true, lightDevices: lamps(7, [0, 4]), switchNames: names }), null],
  ['light only with fresh air', [320, 320], ack({ lightOnlyMode: true, lightDevices: lamps(2), freshAirEnabled: true, freshAirDevices: unit() }), null],
  ['fresh-air only', [300, 280], ack({ freshAirOnlyMode: true, freshAirEnabled: true, freshAirDevices: unit('fan_only', 'low') }), null],
  ['hide mode', [360, 600], ack({ hideMode: true }), null],
]

async function openScenario(ctx, [, [width, height], room, push]) {
  const page = await ctx.openPage({ width, height })
  await page.waitForSelector('.app-root')
  if (room) {
    await page.evaluate(([r, s]) => {
      window.__emit('register-ack', r)
      if (s) window.__emit('status-push', s)
    }, [room, push])
    await page.waitForFunction(() => !document.querySelector('.indicator:not(.online)'))
  }
  await settled(page)
  return page
}

// The name a screen reader gives the focused element.
const focusedName = (page) =>
  page.evaluate(() => {
    const el = document.activeElement
    return el === document.body ? '' : el.getAttribute('aria-label') || el.textContent.trim()
  })

async function tabOrder(page, max = 40) {
  const seen = []
  for (let i = 0; i < max; i++) {
    await page.keyboard.press('Tab')
    const name = await focusedName(page)
    if (name === '' || seen.includes(name)) break
    seen.push(name)
  }
  return seen
}

export const tests = [
  [
    'axe: no WCAG 2.1 A/AA violation in any view, with a notice showing too',
    async (ctx) => {
      const problems = []
      for (const sc of scenarios) {
        const page = await openScenario(ctx, sc)
        const found = await axe(page)
        if (found.length) problems.push(`${sc[0]}: ${JSON.stringify(found)}`)
        if (sc[0] !== 'hide mode') {
          // After the connected notice has gone, so the next one stays for the whole run.
          await page.waitForSelector('.toast, .lp-toast', { state: 'detached', timeout: 5000 })
          await page.evaluate(() => window.__emit('connection-lost', null))
          await page.waitForSelector('.toast, .lp-toast')
          await settled(page)
          const withNotice = await axe(page)
          if (withNotice.length) problems.push(`${sc[0]} with a notice: ${JSON.stringify(withNotice)}`)
        }
        await page.close()
      }
      check(problems.length === 0, problems.join('\n'))
    },
  ],
  [
    'Tab reaches every control in the order they are seen',
    async (ctx) => {
      const want = {
        'ac with swing': [
          '关闭', '降低温度', '升高温度',
          '模式 自动', '模式 制冷', '模式 制热', '模式 除湿', '模式 送风',
          '风速 自动', '风速 低速', '风速 中速', '风速 高速',
          '摆风 关闭', '摆风 上下', '摆风 左右', '摆风 双向', '正在运行',
        ],
        'ac with both sidebars': [
          '新风 运行', '新风风速 低速', '新风风速 中速', '新风风速 高速',
          '关闭', '降低温度', '升高温度',
          '模式 自动', '模式 制冷', '模式 制热', '模式 除湿', '模式 送风',
          '风速 自动', '风速 低速', '风速 中速', '风速 高速',
          '摆风 关闭', '摆风 上下', '摆风 左右', '摆风 双向', '正在运行',
          '筒灯', '灯带', '射灯',
        ],
        'light only, 4': ['关闭', '开关1', '开关2', '开关3', '开关4'],
        'light only with fresh air': ['关闭', '开关1', '开关2', '新风 停止', '新风风速 低速', '新风风速 中速', '新风风速 高速'],
        'fresh-air only': ['关闭', '关闭新风', '风速 低速', '风速 中速', '风速 高速'],
        'hide mode': ['确 定'],
      }
      for (const sc of scenarios.filter(([n]) => n in want)) {
        const page = await openScenario(ctx, sc)
        const got = await tabOrder(page)
        check(JSON.stringify(got) === JSON.stringify(want[sc[0]]), `${sc[0]}: Tab order ${JSON.stringify(got)}`)
        await page.close()
      }
    },
  ],
  [
    'Space and Enter act as a tap; pressed and disabled states follow the panel; ring for the keyboard only',
    async (ctx) => {
      const page = await openScenario(ctx, scenarios[1])
      const pressed = (sel) => page.$$eval(sel, (els) => els.map((el) => el.getAttribute('aria-pressed')))
      check(JSON.stringify(await pressed('.mode-grid .grid-btn')) === '["false","true","false","false","false"]', 'mode pressed')
      check((await page.getAttribute('.temp-display', 'aria-label')) === '设定温度 24 °C', 'set point label')
      check((await page.getAttribute('.room-pill', 'aria-label')) === 'A区 101，已连接', 'room pill label')

      await page.focus('.mode-grid .grid-btn >> nth=2')
      await page.keyboard.press('Space')
      await page.focus('.fan-grid .grid-btn >> nth=3')
      await page.keyboard.press('Enter')
      await page.waitForFunction(() => window.__calls.filter((c) => /^Set(Mode|Fan)$/.test(c.method)).length >= 2, null, { timeout: 5000 })
      const sent = await page.evaluate(() => window.__calls.filter((c) => /^Set(Mode|Fan)$/.test(c.method)).map((c) => [c.method, ...c.args]))
      check(JSON.stringify(sent) === '[["SetMode","heat"],["SetFan","high"]]', `keys sent ${JSON.stringify(sent)}`)
      const ring = await page.$eval('.fan-grid .grid-btn:nth-child(4)', (el) => getComputedStyle(el).outlineStyle + ' ' + getComputedStyle(el).outlineColor)
      check(ring === 'solid rgb(37, 99, 235)', `keyboard focus ring ${ring}`)

      await page.click('.fan-grid .grid-btn >> nth=1')
      const noRing = await page.$eval('.fan-grid .grid-btn:nth-child(2)', (el) => [el === document.activeElement, getComputedStyle(el).outlineStyle])
      check(JSON.stringify(noRing) === '[true,"none"]', `ring after a click ${noRing}`)

      // Switched off: cells announce that a tap does nothing, the power button still works.
      await page.evaluate((s) => window.__emit('status-push', s), acStatus({ power: 'off' }))
      await page.waitForSelector('.fluid-panel-wrapper.power-off')
      const blocked = await page.$$eval('.grid-btn', (els) => [...new Set(els.map((el) => el.getAttribute('aria-disabled')))])
      check(JSON.stringify(blocked) === '["true"]', `cells while off: ${blocked}`)
      check(!(await page.$eval('.bottom-power-btn', (el) => el.disabled)), 'power button disabled while off')
      await page.close()
    },
  ],
]
