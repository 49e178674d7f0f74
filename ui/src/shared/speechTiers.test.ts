import { describe, expect, it } from 'vitest';

import { currentTier, offeredTiers, QUALITY_TIERS } from './speechTiers';

const names = (models: readonly string[] | null) => offeredTiers(QUALITY_TIERS, models, (t) => t.whisper).map((t) => t.name);

describe('offeredTiers', () => {
  it.each([
    ['no answer', null, ['Swift', 'Crisp', 'Clear', 'Bright', 'Sharp', 'Deep']],
    ['an empty list', [], ['Swift', 'Crisp', 'Clear', 'Bright', 'Sharp', 'Deep']],
    ['some models, in table order whatever the list order', ['TinyEn', 'LargeV3', 'BaseEn'], ['Swift', 'Crisp', 'Deep']],
    ['names outside the table are ignored', ['SmallEn', 'HugeV9'], ['Clear']],
    ['only unknown names offer nothing', ['HugeV9'], []],
  ])('%s', (_name, models, expected) => {
    expect(names(models)).toEqual(expected);
  });
});

describe('currentTier', () => {
  it.each([
    ['TinyEn', 'Swift'],
    ['LargeV3Turbo', 'Sharp'],
    ['LargeV3', 'Deep'],
    ['HugeV9', 'Crisp'],
    ['', 'Crisp'],
  ])('%s is %s', (model, name) => {
    expect(currentTier(model).name).toBe(name);
  });
});
