import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { Settings } from '../bridge';
import { PAGE_DEFAULT_SETTINGS } from '../shared/pageRules';
import { failingFetch, installFakeAccountWorld, type FakeService } from '../testing/fakeService';
import { buildUsageRecord, flushUsageQueue, logUsage, usageQueue, type UsageRecord } from '.';

let service: FakeService;
let secrets: Map<string, string>;

const record = (n: number): UsageRecord => ({
  session_uuid: 's',
  word_count: n,
  character_count: n,
  processing_ms: 10,
  whisper_model: 'base',
  injection_mode: 'type',
  language: 'auto',
  enhancement_used: false,
});

beforeEach(() => {
  ({ secrets, service } = installFakeAccountWorld({ 'vl:token': 'tok-1' }));
});
afterEach(() => {
  delete window.__VOXALUNE_IPC__;
});

describe('the usage record', () => {
  it('names the models for the service, with the keys in order', () => {
    const settings: Settings = { ...PAGE_DEFAULT_SETTINGS, whisper_model: 'SmallEn', llm_enabled: false, language: '' };
    const built = buildUsageRecord('s-1', { word_count: 3, processing_ms: 420 }, 'Hé 🎤 ok', settings);
    expect(JSON.stringify(built)).toBe(
      '{"session_uuid":"s-1","word_count":3,"character_count":8,"processing_ms":420,"whisper_model":"small",' +
        '"injection_mode":"type","language":"auto","enhancement_used":false}',
    );
  });

  it.each([
    ['LargeV3Turbo', 'CopyOnly', true, 'large-v3-turbo', 'copy_only', 'SmolLM2TinyQ8'],
    ['Nonsense', 'Clipboard', true, 'base', 'clipboard', 'SmolLM2TinyQ8'],
    ['TinyEn', 'Other', false, 'tiny', 'type', undefined],
  ])('%s / %s / llm %s', (whisper, injection, llm, whisperApi, injectionApi, enhancementModel) => {
    const settings = { ...PAGE_DEFAULT_SETTINGS, whisper_model: whisper, injection_mode: injection, llm_enabled: llm } as Settings;
    const built = buildUsageRecord('s', { word_count: 1, processing_ms: 1 }, 'a', settings);
    expect(built.whisper_model).toBe(whisperApi);
    expect(built.injection_mode).toBe(injectionApi);
    expect(built.enhancement_model).toBe(enhancementModel);
    expect(Object.keys(built).at(-1)).toBe(llm ? 'enhancement_model' : 'enhancement_used');
  });
});

describe('the usage queue', () => {
  it.each([
    ['absent', null],
    ['unparsable', '{not json'],
    ['not an array', '{"a":1}'],
  ])('reads an %s value as empty', (_name, stored) => {
    if (stored !== null) localStorage.setItem('vl:usage_queue', stored);
    expect(usageQueue.read()).toEqual([]);
  });

  it('keeps the newest 500 when a failed report joins a full queue', async () => {
    usageQueue.write(Array.from({ length: 500 }, (_, i) => record(i)));
    service.on('POST /usage', { status: 503, json: { success: false } });
    await logUsage(record(500));
    const queued = usageQueue.read();
    expect(queued).toHaveLength(500);
    expect(queued[0].word_count).toBe(1);
    expect(queued[499].word_count).toBe(500);
  });
});

describe('logUsage', () => {
  it('does nothing without a token', async () => {
    secrets.clear();
    await logUsage(record(1));
    expect(service.requests).toHaveLength(0);
    expect(usageQueue.read()).toEqual([]);
  });

  it('sends with the bearer token and then flushes what was queued', async () => {
    usageQueue.write([record(1)]);
    service.on('POST /usage', { success: true });
    await logUsage(record(2));
    expect(service.requests.map((r) => [r.headers.authorization, (r.body as UsageRecord).word_count])).toEqual([
      ['Bearer tok-1', 2],
      ['Bearer tok-1', 1],
    ]);
    expect(usageQueue.read()).toEqual([]);
  });

  it('queues on a 401 without forgetting the sign-in, and on a network failure', async () => {
    service.on('POST /usage', { status: 401, json: { success: false } });
    await logUsage(record(1));
    expect(secrets.get('vl:token')).toBe('tok-1');
    failingFetch();
    await logUsage(record(2));
    expect(usageQueue.read().map((r) => r.word_count)).toEqual([1, 2]);
  });
});

describe('flushUsageQueue', () => {
  it.each([
    ['a 500 with a JSON body counts as sent', { status: 500, json: { success: false, message: 'Server error' } }, [] as number[]],
    ['a 500 with an HTML body stops the flush there', { status: 500, text: '<html>500</html>' }, [2, 3]],
  ])('%s', async (_name, second, left) => {
    usageQueue.write([record(1), record(2), record(3)]);
    let n = 0;
    service.on('POST /usage', () => (++n === 2 ? second : { success: true }));
    await flushUsageQueue();
    expect(usageQueue.read().map((r) => r.word_count)).toEqual(left);
    expect(service.requests).toHaveLength(left.length === 0 ? 3 : 2);
  });

  it('puts the failed records back ahead of one queued meanwhile', async () => {
    usageQueue.write([record(1), record(2), record(3)]);
    let n = 0;
    service.on('POST /usage', () => {
      if (++n === 1) {
        usageQueue.add(record(9));
        return { success: true };
      }
      return { status: 502, text: 'Bad gateway' };
    });
    await flushUsageQueue();
    expect(usageQueue.read().map((r) => r.word_count)).toEqual([2, 3, 9]);
  });
});
