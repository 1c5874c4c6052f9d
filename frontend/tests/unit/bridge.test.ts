import { describe, expect, it, vi } from 'vitest'
import { createFacade } from '../../src/bridge'

function fakeShell() {
  const callbacks = new Map<string, Array<(p: unknown) => void>>()
  const shell = {
    call: vi.fn((_method: string, ..._args: unknown[]) => Promise.resolve('ok')),
    eventsOn: vi.fn((name: string, cb: (p: unknown) => void) => {
      callbacks.set(name, [...(callbacks.get(name) ?? []), cb])
    }),
    deliver(name: string, payload: unknown) {
      for (const cb of callbacks.get(name) ?? []) cb(payload)
    },
  }
  return shell
}

describe('facade', () => {
  it.each([
    ['adjustTemp', ['up'], 'AdjustTemp', ['up']],
    ['togglePower', ['on', 'fan_only'], 'TogglePower', ['on', 'fan_only']],
    ['togglePower', ['off'], 'TogglePower', ['off', null]],
    ['setMode', ['heat'], 'SetMode', ['heat']],
    ['setFan', ['low'], 'SetFan', ['low']],
    ['setSwing', ['1'], 'SetSwing', ['1']],
    ['controlLight', ['light.a', 'turn_on'], 'ControlLight', ['light.a', 'turn_on']],
    ['controlFreshAir', ['fan.x', 'fan', 'high'], 'ControlFreshAir', ['fan.x', 'fan', 'high']],
    ['getConfig', [], 'GetConfig', []],
    ['getConnectionStatus', [], 'GetConnectionStatus', []],
    ['getVersion', [], 'GetVersion', []],
    ['isWindowHidden', [], 'IsWindowHidden', []],
    ['closeWindow', [], 'Close', []],
    ['showWindow', [], 'ShowWindow', []],
    ['setWindowWidth', [440], 'SetWindowWidth', [440]],
    ['setWindowSize', [530, 600], 'SetWindowSize', [530, 600]],
    ['setHideMode', [false], 'SetHideMode', [false]],
    ['getHasHandledStartup', [], 'GetHasHandledStartup', []],
    ['setHasHandledStartup', [true], 'SetHasHandledStartup', [true]],
  ])('%s(%j) calls %s(%j)', async (key, args, method, expected) => {
    const shell = fakeShell()
    const api = createFacade(shell) as any
    await expect(api[key](...args)).resolves.toBe('ok')
    expect(shell.call).toHaveBeenCalledExactlyOnceWith(method, ...expected)
  })

  it('passes a failed call through to the caller', async () => {
    const shell = fakeShell()
    shell.call.mockReturnValueOnce(Promise.reject(new Error('not connected')))
    await expect(createFacade(shell).adjustTemp('up')).rejects.toThrow('not connected')
  })

  it('hands a listener the payloads of the event it was added for, and no other', () => {
    const shell = fakeShell()
    const api = createFacade(shell)
    const got: unknown[] = []
    api.addListener('status-push', (p: unknown) => got.push(p))
    shell.deliver('status-push', { n: 1 })
    shell.deliver('power-ack', { n: 2 })
    expect(got).toEqual([{ n: 1 }])
  })
})

describe('event multiplexer', () => {
  it('delivers to every listener in order, past a throwing one, over one subscription', () => {
    const shell = fakeShell()
    const api = createFacade(shell)
    const order: string[] = []
    const first = vi.fn(() => {
      order.push('first')
      throw new Error('boom')
    })
    const second = vi.fn(() => order.push('second'))
    api.addListener('status-push', first)
    api.addListener('status-push', second)
    api.addListener('status-push', first) // already there: no second copy
    shell.deliver('status-push', 1)
    shell.deliver('status-push', 2)
    expect(order).toEqual(['first', 'second', 'first', 'second'])
    expect(second.mock.calls).toEqual([[1], [2]])
    expect(shell.eventsOn).toHaveBeenCalledTimes(1)
  })

  it('serves a listener added after the only one was removed exactly once per event', () => {
    const shell = fakeShell()
    const api = createFacade(shell)
    const old = vi.fn()
    const fresh = vi.fn()
    api.addListener('power-ack', old)
    api.removeListener('power-ack', old)
    shell.deliver('power-ack', 'lost')
    api.addListener('power-ack', fresh)
    shell.deliver('power-ack', 'x')
    expect(old).not.toHaveBeenCalled()
    expect(fresh.mock.calls).toEqual([['x']])
    expect(shell.eventsOn).toHaveBeenCalledTimes(1)
  })
})
