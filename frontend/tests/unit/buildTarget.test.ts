// @vitest-environment node
import { readFileSync } from 'node:fs'
import { expect, it } from 'vitest'
import config from '../../vite.config'

// The oldest WebView2 runtime the Windows client accepts, from its loader: its major version is
// its Chromium's.
function runtimeFloor(): { version: string; chromium: number } {
  const loader = readFileSync(
    new URL('../../../src/platform/windows/webview/webview2_loader.cpp', import.meta.url), 'utf8')
  const version = /kMinimumRuntime = L"([0-9.]+)"/.exec(loader)?.[1]
  if (!version) throw new Error('kMinimumRuntime not found in webview2_loader.cpp')
  return { version, chromium: Number(version.split('.')[0]) }
}

it('the page is built for the Chromium of the oldest runtime the client accepts', () => {
  const floor = runtimeFloor()
  const resolved = typeof config === 'function'
    ? config({ command: 'build', mode: 'production', isSsrBuild: false, isPreview: false })
    : config
  const target = [(resolved as { build?: { target?: string | string[] } }).build?.target].flat()
  const chrome = target.filter((t): t is string => typeof t === 'string' && t.startsWith('chrome'))
  expect(chrome, `runtime ${floor.version}: the build names one Chromium`).toHaveLength(1)
  expect(chrome[0], `runtime ${floor.version} is Chromium ${floor.chromium}`).toBe(`chrome${floor.chromium}`)
})
