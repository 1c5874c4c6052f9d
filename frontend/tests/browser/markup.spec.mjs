// Texts from the network are shown as text, in a real browser that runs inserted scripts: markup in
// any field the page shows (room, support contact, device and switch names, notices) neither runs
// nor becomes elements. The canary is tried first as HTML, so this test can fail.
import { ack, lamps, unit } from './lights.spec.mjs'

const MARK = '<img src=x onerror="window.__pwned=1"><b>粗</b><script>window.__pwned=2</script>'
const named = (devices) => devices.map((d) => ({ ...d, device_name: MARK }))
const markedNames = {
  col1: { single: MARK },
  col2: { left: MARK, right: MARK },
  col3: { left: MARK, middle: MARK, right: MARK },
  col4: { first: MARK, second: MARK, third: MARK, fourth: MARK },
  col6: { first: MARK, second: MARK, third: MARK, fourth: MARK, fifth: MARK, sixth: MARK },
}
const contact = { roomName: MARK, supportName: MARK, supportPhone: MARK, msg: MARK }
const acStatus = {
  currentTemp: MARK, setTemp: MARK, mode: MARK, fanSpeed: MARK, power: 'on', allowClientControl: true,
  swingMode: MARK, swingModes: ['off', MARK],
}
const refusal = { result: 1, msg: MARK }

// [name, viewport, register-ack, events after it as [name, payload]]; hide mode shows no server text.
const rooms = [
  ['ac with both sidebars', [480, 600],
    ack({ ...contact, lightEnabled: true, lightDevices: named(lamps(3, [0])), switchNames: markedNames,
      freshAirEnabled: true, freshAirDevices: named(unit('fan_only')) }),
    [['status-push', acStatus], ['adjust-ack', refusal], ['mode-ack', refusal], ['power-ack', refusal],
      ['settings-update', { roomName: MARK, supportName: MARK }]]],
  ['light only with fresh air', [320, 320],
    ack({ ...contact, lightOnlyMode: true, lightDevices: named(lamps(7, [1])), switchNames: markedNames,
      freshAirEnabled: true, freshAirDevices: named(unit()) }),
    [['light-settings-update', { switchNames: markedNames }], ['freshair-status-push', named(unit('fan_only'))[0]]]],
  ['fresh-air only', [300, 280],
    ack({ ...contact, freshAirOnlyMode: true, freshAirEnabled: true, freshAirDevices: named(unit()) }), []],
]

function check(cond, message) {
  if (!cond) throw new Error(message)
}

// Waits until the browser has tried to load every image inserted so far: one of our own, inserted
// last, has failed by then.
async function imagesTried(page) {
  await page.evaluate(() => {
    const img = document.createElement('img')
    img.onerror = () => { window.__tried = true }
    img.src = 'x-last'
    document.body.append(img)
  })
  await page.waitForFunction(() => window.__tried === true, null, { timeout: 5000 })
  await page.evaluate(() => { document.querySelector('img[src="x-last"]')?.remove(); delete window.__tried })
}

export const tests = [
  [
    'markup in server texts neither runs nor becomes elements (the canary runs when set as HTML)',
    async (ctx) => {
      const canary = await ctx.openPage()
      await canary.waitForSelector('.app-root')
      await canary.evaluate((m) => {
        const div = document.createElement('div')
        div.innerHTML = m
        document.body.append(div)
      }, MARK)
      await canary.waitForFunction(() => window.__pwned === 1, null, { timeout: 5000 })
      await canary.close()

      for (const [name, [width, height], room, events] of rooms) {
        const page = await ctx.openPage({ width, height })
        await page.waitForSelector('.app-root')
        await page.evaluate(([r, evs]) => {
          window.__emit('register-ack', r)
          for (const [n, p] of evs) window.__emit(n, p)
        }, [room, events])
        // The page shows the marked text, as text, somewhere.
        await page
          .waitForFunction((m) => document.body.textContent.includes(m), MARK, { timeout: 5000 })
          .catch(() => check(false, `${name}: the marked text is not shown`))
        await imagesTried(page)
        const found = await page.evaluate(() => ({
          pwned: window.__pwned ?? null,
          foreign: [...document.querySelectorAll('b, script:not([type=module]), img[src="x"], [onerror]')]
            .map((el) => el.outerHTML.slice(0, 80)),
        }))
        check(found.pwned === null, `${name}: an inserted script ran (__pwned=${found.pwned})`)
        check(found.foreign.length === 0, `${name}: markup became elements: ${found.foreign.join(', ')}`)
        await page.close()
      }
    },
  ],
]
