// The capture rule of the hotkey boxes: the keyboard event of one key press turned into an
// accelerator text such as "Ctrl+Shift+Space".

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta']);

// Mac naming changes only the names of Alt and Meta (and the recommendation text).
export function isMacNaming(userAgent: string): boolean {
  return userAgent.includes('Mac');
}

// The accelerator of a press, or null while only modifiers are down (the box keeps listening).
// Modifiers come in a fixed order, whatever order they were pressed in; no key cancels, so
// Escape is a key like any other.
export function captureHotkey(press: KeyPress, mac: boolean): string | null {
  if (MODIFIER_KEYS.has(press.key)) return null;
  const parts: string[] = [];
  if (press.ctrlKey) parts.push('Ctrl');
  if (press.altKey) parts.push(mac ? 'Option' : 'Alt');
  if (press.shiftKey) parts.push('Shift');
  if (press.metaKey) parts.push(mac ? 'Cmd' : 'Super');
  parts.push(keyName(press.key));
  return parts.join('+');
}

function keyName(key: string): string {
  if (key === ' ') return 'Space';
  // One character (counted in code points, so a character outside the BMP counts as one).
  if ([...key].length === 1) return key.toUpperCase();
  return key;
}
