// Waits the browser specs share: each waits for something the page does, never for a time.

// Until no transition or finite animation runs: the view has finished coming in.
export const settled = (page) =>
  page.waitForFunction(
    () =>
      // A layout first: a style change not yet applied would start its transition only later.
      document.documentElement.offsetWidth >= 0 &&
      document.getAnimations().every((a) => a.effect.getComputedTiming().iterations === Infinity),
    null,
    { timeout: 5000 },
  )

// Until the notice on show has gone (each stays 3 s) and the view is at rest again: the look a
// screenshot keeps.
export async function noticeGone(page) {
  await page.waitForSelector('.toast, .lp-toast', { state: 'detached', timeout: 6000 })
  await settled(page)
}

// A notice's background colour and text, read in the page once it shows and nothing moves on it:
// a notice stays only 3 s, which a busy machine can spend between two calls into the page.
export const noticeLook = (page, selector) =>
  page
    .waitForFunction((s) => {
      const el = document.querySelector(s)
      if (!el) return null
      const background = getComputedStyle(el).backgroundColor // the style update starts transitions
      return el.getAnimations().length === 0 && [background, el.textContent]
    }, selector)
    .then((look) => look.jsonValue())
