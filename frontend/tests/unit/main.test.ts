import { expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'

it('the page script installs the full facade, then mounts the panel inside .app', async () => {
  document.body.innerHTML = '<div id="app"></div>'
  const error = vi.spyOn(console, 'error').mockImplementation(() => {})
  await import('../../src/main')
  await flushPromises()
  expect(Object.keys(window.electronAPI).sort()).toEqual(
    [
      'adjustTemp', 'togglePower', 'setMode', 'setFan', 'setSwing', 'controlLight', 'controlFreshAir',
      'getConfig', 'getConnectionStatus', 'getVersion', 'isWindowHidden', 'closeWindow', 'showWindow', 'setWindowWidth', 'setWindowSize',
      'setHideMode', 'getHasHandledStartup', 'setHasHandledStartup', 'addListener', 'removeListener',
      'log',
    ].sort(),
  )
  expect(Object.keys(window.electronAPI.log).sort()).toEqual(['debug', 'error', 'info', 'warn'])
  expect(document.querySelector('#app > .app > .app-root .fluid-panel')).not.toBeNull()
  // Without a native side the start-up fails quietly into the console.
  expect(error).toHaveBeenCalledWith('初始化失败:', expect.any(Error))
})
