// ac-client-probe: the client's own entry (src/main.cpp, compiled here as acClientMain) with test
// instrumentation added through the shell: a page script that lets the end-to-end tests drive the
// page through the real bridge. Commands arrive as JSON lines on standard input
//   {"method": "SetWindowSize", "args": [530, 600]}
// and each outcome is printed as one line "PROBE {...}" on standard output; "probe.stop" ends the
// command loop. AC_PROBE_WEB_MEMORY_LIMIT_MB, when set, replaces the web process's memory limit
// (AC_PROBE_WEB_MEMORY_POLL_S, its poll interval).
// Never installed.
#undef main
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "platform/shell.h"

// The client's real entry point, defined in another translation unit, so this declaration has to
// match its signature and C++ linkage. The #undef at the top keeps the main at the end of this
// file under its own name even when the build defines main as a macro.
int acClientMain(int argc, char** argv);

namespace {

// Runs one command at a time: call() posts an id, method and args, and the reply carrying that id
// settles the promise. If the first wait already yields the SetWindowSize line, Probe.Next goes
// out as probe-1, SetWindowSize with [530, 600] as probe-2 and its Probe.Report as probe-3. Names
// with a probe. branch are answered in the page; other names go to the native side unchanged. The
// loop starts at the window's load event, and each command must be valid JSON, because a throwing
// parse ends it. The text must not contain the raw string's closing delimiter.
constexpr const char* kProbeScript = R"JS(
(() => {
  // Sits in front of the page's own receiver: replies to the probe's calls stay here, everything
  // else goes on to the page unchanged.
  let inner = null
  let n = 0
  const waiting = new Map()
  const events = []
  const watched = []
  let observer = null
  // Every text a live region (a notice) has shown since the page began, even one already gone.
  const notices = new Set()
  new MutationObserver(() => {
    for (const el of document.querySelectorAll('[role=status], [role=alert]')) {
      const text = el.textContent.trim()
      if (text) notices.add(text)
    }
  }).observe(document, { subtree: true, childList: true, characterData: true })
  const front = {
    receive(text) {
      let m = null
      try { m = JSON.parse(text) } catch { m = null }
      if (m && m.kind === 'reply' && typeof m.id === 'string' && waiting.has(m.id)) {
        const settle = waiting.get(m.id)
        waiting.delete(m.id)
        settle(m)
        return
      }
      if (m && m.kind === 'event') {
        // The latest names only: an endurance run sees hundreds of thousands of events.
        events.push(m.name)
        if (events.length > 2000) events.splice(0, 1000)
      }
      if (inner) inner.receive(text)
    },
  }
  Object.defineProperty(window, '__acBridge', {
    configurable: true,
    get() { return front },
    set(v) { inner = v },
  })
  // The page's layout, one line per element in document order, indented by depth:
  //   <tag.classes>|<own text>|<x y w h>|<look>
  // The box is "~" where it follows the font's metrics: drawing the text for a moment spaced out
  // and in another font (glyph widths, and the line height where it is the font's own) moves or
  // resizes it, so a font update could too. The look is a few computed styles.
  const LOOK = ['display', 'position', 'color', 'background-color', 'border-top-left-radius',
    'font-size', 'font-weight', 'opacity', 'visibility']
  function boxOf(el) {
    const r = el.getBoundingClientRect()
    return [r.left, r.top, r.width, r.height].map(Math.round).join(' ')
  }
  function layout() {
    const els = [...document.body.querySelectorAll('*')]
    const reflow = () => document.body.offsetWidth
    // No transition may carry the spacing in or out, so the page is left exactly as it was.
    const still = document.createElement('style')
    still.textContent = '*, *::before, *::after { transition: none !important }'
    const spaced = document.createElement('style')
    spaced.textContent = '* { letter-spacing: 1px !important; font-family: monospace !important }'
    document.head.append(still)
    reflow()
    const boxes = els.map(boxOf)
    document.head.append(spaced)
    const textBound = els.map((el, i) => boxOf(el) !== boxes[i])
    spaced.remove()
    reflow()
    still.remove()
    return els.map((el, i) => {
      let depth = 0
      for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) depth++
      const cls = (el.getAttribute('class') ?? '').trim().split(/\s+/).filter(Boolean)
      const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE)
        .map((n) => n.textContent.trim()).join('')
      const cs = getComputedStyle(el)
      return '  '.repeat(depth) + [[el.tagName.toLowerCase(), ...cls].join('.'), own,
        textBound[i] ? '~' : boxes[i], LOOK.map((p) => cs.getPropertyValue(p)).join(';')].join('|')
    })
  }
  function call(method, args) {
    const id = 'probe-' + (++n)
    return new Promise((settle) => {
      waiting.set(id, settle)
      window.webkit.messageHandlers.bridge.postMessage(JSON.stringify({ id, method, args }))
    })
  }
  async function run() {
    for (;;) {
      const next = await call('Probe.Next', [])
      if (!next.ok || next.result === null) return
      if (next.result === '') continue  // nothing yet: ask again
      const cmd = JSON.parse(next.result)
      let out
      if (cmd.method === 'probe.stop') {
        // No call left in flight: the client's quit is then timed as the product's own.
        await call('Probe.Report', [JSON.stringify({ method: cmd.method, ok: true, result: true, error: null })])
        return
      }
      if (cmd.method === 'probe.events') {
        out = { ok: true, result: events }
      } else if (cmd.method === 'probe.text') {
        out = { ok: true, result: document.body ? document.body.innerText : '' }
      } else if (cmd.method === 'probe.notices') {
        out = { ok: true, result: [...notices] }
      } else if (cmd.method === 'probe.layout') {
        out = { ok: true, result: layout() }
      } else if (cmd.method === 'probe.focus') {
        // Whether the page has the keyboard focus (its window is focused).
        out = { ok: true, result: document.hasFocus() }
      } else if (cmd.method === 'probe.animations') {
        // How many transitions and animations are running now (0: the page is at rest).
        out = { ok: true, result: document.getAnimations().length }
      } else if (cmd.method === 'probe.query') {
        // Every element matching a selector: classes, text and place in the window (CSS pixels).
        const found = [...document.querySelectorAll(cmd.args[0])].map((el) => {
          const r = el.getBoundingClientRect()
          return {
            cls: el.getAttribute('class') ?? '',
            text: el.textContent,
            x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height),
          }
        })
        out = { ok: true, result: found }
      } else if (cmd.method === 'probe.click') {
        // A DOM click on the n-th element matching a selector.
        const el = document.querySelectorAll(cmd.args[0])[cmd.args[1] ?? 0]
        if (el) el.click()
        out = el ? { ok: true, result: true } : { ok: false, error: 'no element ' + cmd.args[0] }
      } else if (cmd.method === 'probe.watch') {
        // Notes the time (epoch ms) at which the DOM first shows each new text of an element.
        const sel = cmd.args[0]
        let last = document.querySelector(sel)?.textContent ?? null
        watched.length = 0
        if (observer) observer.disconnect()
        observer = new MutationObserver(() => {
          const t = performance.timeOrigin + performance.now()
          const text = document.querySelector(sel)?.textContent ?? null
          if (text !== last) {
            last = text
            watched.push({ text, t, now: Date.now() })
          }
        })
        observer.observe(document.documentElement, { subtree: true, childList: true, characterData: true })
        out = { ok: true, result: last }
      } else if (cmd.method === 'probe.watched') {
        out = { ok: true, result: watched.splice(0) }
      } else if (cmd.method === 'probe.raw') {
        // A message the page's runtime would never send, straight to the native handler.
        window.webkit.messageHandlers.bridge.postMessage(cmd.args[0])
        out = await new Promise((settle) => waiting.set(cmd.args[1], settle))
      } else {
        out = await call(cmd.method, cmd.args ?? [])
      }
      await call('Probe.Report', [JSON.stringify({
        method: cmd.method, ok: out.ok, result: out.result ?? null, error: out.error ?? null,
      })])
    }
  }
  window.addEventListener('load', () => { run() })
})();
)JS";

// Held for a whole nextLine call, its wait included, so overlapping calls cannot take parts of the
// same line or swap the order of lines. A second caller may therefore wait out the first one's
// poll before its own begins.
std::mutex g_stdinMu;
// Has to outlive a single call, because one read may bring several lines or stop in the middle of
// one.
std::string g_pending;  // bytes read from stdin past the last whole line; guarded by g_stdinMu

// The next command line, "" when none came within a short wait (so a call in flight never holds
// up the client's quit), or nothing at the end of the input.
std::optional<std::string> nextLine() {
  std::lock_guard lock(g_stdinMu);
  // Each turn either returns or adds bytes and searches again. The wait applies to each poll, so a
  // line arriving in pieces starts it afresh with every piece.
  for (;;) {
    // The buffer is searched before polling, because poll knows nothing of bytes already taken
    // from the descriptor: a second line delivered by an earlier read would otherwise sit here
    // until more input came.
    if (const auto nl = g_pending.find('\n'); nl != std::string::npos) {
      // The newline is dropped from the result and from the buffer. With "ab\ncd" pending, nl is
      // 2: "ab" is returned and erasing 3 bytes leaves "cd". A blank input line gives "", which
      // the script treats like a wait that brought nothing.
      std::string line = g_pending.substr(0, nl);
      g_pending.erase(0, nl + 1);
      return line;
    }
    // Descriptor 0 is standard input. A hang-up is reported even though only POLLIN is requested,
    // so a closed pipe also ends the wait and is then recognised by read.
    pollfd p{0, POLLIN, 0};
    // Timeout (0) and failure (-1, for instance when a signal interrupts the wait) both count as
    // nothing yet, and the script asks again. A partial line stays in g_pending for the next call.
    if (::poll(&p, 1, 200) <= 0) return std::string();
    char buf[4096];
    // Reads the descriptor directly, since stdio would keep bytes in a buffer of its own that poll
    // cannot see. It returns what is available and does not wait for the array to fill.
    const ssize_t n = ::read(0, buf, sizeof buf);
    // End of input and a read error both finish the command stream. Bytes left without a newline
    // are not returned, so the last command needs its line ending too.
    if (n <= 0) return std::nullopt;
    // n is positive here, so the cast cannot wrap. Passing the length matters because buf is not
    // null-terminated.
    g_pending.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

// Everything is registered before acClientMain is entered, because that call runs the client and
// comes back only with its exit status.
int main(int argc, char** argv) {
  platform::bridge::Methods methods;
  // The explicit return type is needed because the lambda returns both nullptr and a string, from
  // which no single type could be deduced.
  methods["Probe.Next"] = platform::bridge::bind("Probe.Next", []() -> nlohmann::json {
    const auto line = nextLine();
    // Becomes JSON null, the script's signal to leave its loop; an empty string keeps it asking.
    if (!line) return nullptr;
    return *line;
  });
  // The argument is already JSON text built by the script and is printed as it stands.
  // JSON.stringify escapes line breaks inside strings, so an outcome stays on one line, such as
  // PROBE {"method":"probe.focus","ok":true,"result":true,"error":null}.
  methods["Probe.Report"] = platform::bridge::bind("Probe.Report", [](const std::string& line) {
    std::printf("PROBE %s\n", line.c_str());
    // Standard output is normally block-buffered when it is a pipe, so without the flush a test
    // waiting for this outcome could hang.
    std::fflush(stdout);
  });
  // The map is moved away here, so further probe methods must be added above this line.
  platform::shell::addTestInstrumentation(kProbeScript, std::move(methods));
  // A low limit lets a test see the engine enforce it within one of its polls; a shorter poll
  // lets it see that soon.
  if (const char* limit = std::getenv("AC_PROBE_WEB_MEMORY_LIMIT_MB")) {
    // Looked up only when a limit is set; a poll interval on its own changes nothing.
    const char* poll = std::getenv("AC_PROBE_WEB_MEMORY_POLL_S");
    // The limit is read as a decimal whole number, and text without leading digits gives 0. The
    // interval may have a fraction, such as 0.5, and is passed as 0 when its variable is unset.
    platform::shell::setWebMemoryLimitForTest(
        static_cast<unsigned>(std::strtoul(limit, nullptr, 10)),
        poll ? std::strtod(poll, nullptr) : 0);
  }
  return acClientMain(argc, argv);
}
