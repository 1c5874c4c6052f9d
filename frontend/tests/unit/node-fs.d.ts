// The one Node call a test makes (reading a source file). Node's own types stay out: the page is
// checked against ES2020 and the DOM only, what the engines it is built for run.
declare module 'node:fs' {
  export function readFileSync(path: URL, encoding: 'utf8'): string
}
