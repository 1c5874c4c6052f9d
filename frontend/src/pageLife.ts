// A page that the shell loads again after its web process ended carries this mark in its address
// (the shell writes it; it never comes from the network). Such a page comes back as it was: the
// window was already handled and the connection already announced by the page before it.
export const RESTORED_MARK = 'restored'

export function isRestoredPage(search: string = window.location.search): boolean {
  return new URLSearchParams(search).has(RESTORED_MARK)
}
