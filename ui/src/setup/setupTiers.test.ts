import { describe, expect, it } from 'vitest';

import { QUALITY_TIERS } from '../shared/speechTiers';
import { SETUP_TIERS } from './setupTiers';

// The setup screen's view of the table: the same six in the same order with the same names,
// taglines and requirements, named by their model, the storage without the tilde, the badge on
// one row only, and the model's file name.
describe('the setup screen tiers', () => {
  it('follow the table', () => {
    expect(SETUP_TIERS.map((t) => [t.id, t.name, t.storage, t.badge ?? null, t.file])).toEqual([
      ['TinyEn', 'Swift', '40 MB', null, 'ggml-tiny.en.bin'],
      ['BaseEn', 'Crisp', '75 MB', 'Great start', 'ggml-base.en.bin'],
      ['SmallEn', 'Clear', '245 MB', null, 'ggml-small.en.bin'],
      ['MediumEn', 'Bright', '770 MB', null, 'ggml-medium.en.bin'],
      ['LargeV3Turbo', 'Sharp', '875 MB', null, 'ggml-large-v3-turbo.bin'],
      ['LargeV3', 'Deep', '1.6 GB', null, 'ggml-large-v3.bin'],
    ]);
    expect(QUALITY_TIERS.map((t) => t.storage)).toEqual(['~40 MB', '~75 MB', '~245 MB', '~770 MB', '~875 MB', '~1.6 GB']);
    expect(SETUP_TIERS.map((t) => [t.tagline, t.cpuRam])).toEqual(QUALITY_TIERS.map((t) => [t.tagline, t.cpuRam]));
    expect(SETUP_TIERS.every((t) => !('desc' in t))).toBe(true);
  });
});
