import { expect, it } from 'vitest';

import nativeDefaults from '../testing/nativeDefaultSettings.json?raw';
import { PAGE_DEFAULT_SETTINGS } from './pageRules';

// The copy is what `voxalune-cli settings parse` writes for an empty object; a test of the
// native build compares the two.
it('holds the native defaults, key for key and in their order', () => {
  const native: Record<string, unknown> = JSON.parse(nativeDefaults);
  expect(PAGE_DEFAULT_SETTINGS).toEqual(native);
  expect(Object.keys(PAGE_DEFAULT_SETTINGS)).toEqual(Object.keys(native));
});
