// The inert marking of a part of the page. React 18 does not know the attribute, so it travels as a plain
// string attribute, which the web view reads as set.
export function inertWhen(inert: boolean): Record<string, string> {
  return inert ? { inert: "", "aria-hidden": "true" } : {};
}
