import { describe, expect, it } from 'vitest';

import { captureHotkey, isMacNaming, type KeyPress } from './hotkeyCapture';

const press = (key: string, held: Partial<Omit<KeyPress, 'key'>> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...held,
});

describe('captureHotkey', () => {
  it.each([
    ['Ctrl and Shift with the space bar', press(' ', { shiftKey: true, ctrlKey: true }), false, 'Ctrl+Shift+Space'],
    ['a lower-case letter alone', press('a'), false, 'A'],
    ['a shifted digit keeps its character', press('!', { shiftKey: true }), false, 'Shift+!'],
    ['Escape is a key like any other', press('Escape'), false, 'Escape'],
    ['a function key unchanged', press('F5', { altKey: true }), false, 'Alt+F5'],
    ['a named key unchanged', press('ArrowUp', { ctrlKey: true }), false, 'Ctrl+ArrowUp'],
    ['all four modifiers in their fixed order', press('k', { metaKey: true, shiftKey: true, altKey: true, ctrlKey: true }), false, 'Ctrl+Alt+Shift+Super+K'],
    ['Mac naming of Alt and Meta', press(' ', { metaKey: true, altKey: true }), true, 'Option+Cmd+Space'],
    ['Mac naming leaves Ctrl and Shift', press('`', { ctrlKey: true, shiftKey: true }), true, 'Ctrl+Shift+`'],
    ['an accented letter upper-cased', press('é'), false, 'É'],
  ])('%s', (_name, keyPress, mac, expected) => {
    expect(captureHotkey(keyPress, mac)).toBe(expected);
  });

  it.each(['Control', 'Alt', 'Shift', 'Meta'])('keeps listening while only %s goes down', (key) => {
    expect(captureHotkey(press(key, { ctrlKey: true, shiftKey: true, altKey: true, metaKey: true }), false)).toBeNull();
  });
});

describe('isMacNaming', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', true],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', false],
  ])('%s', (userAgent, expected) => {
    expect(isMacNaming(userAgent)).toBe(expected);
  });
});
