import { expect, it, vi } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { createFacade } from '../../src/bridge'

it('the page script installs the full facade, then mounts the panel inside .app', async () => {
  document.body.innerHTML = '<div id="app"></div>'
  const error = vi.spyOn(console, 'error').mockImplementation(() => {})
  await import('../../src/main')
  await flushPromises()
  // Every entry of the facade (its calls are tied to the native table by a shell test), with
  // the listeners' two beside them.
  const full = createFacade({ call: async () => null, eventsOn: () => {} })
  expect(Object.keys(window.electronAPI).sort()).toEqual(Object.keys(full).sort())
  expect(Object.keys(window.electronAPI)).toEqual(expect.arrayContaining(['addListener', 'removeListener']))
  expect(Object.keys(window.electronAPI.log).sort()).toEqual(['debug', 'error', 'info', 'warn'])
  expect(document.querySelector('#app > .app > .app-root .fluid-panel')).not.toBeNull()
  // Without a native side the start-up fails quietly into the console.
  expect(error).toHaveBeenCalledWith('初始化失败:', expect.any(Error))
})
