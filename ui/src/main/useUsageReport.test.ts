import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Settings } from '../bridge';
import { PAGE_DEFAULT_SETTINGS } from '../shared/pageRules';
import { installFakeAccountWorld, type FakeService } from '../testing/fakeService';
import { useUsageReport } from './useUsageReport';

let service: FakeService;

const settings: Settings = { ...PAGE_DEFAULT_SETTINGS, whisper_model: 'TinyEn', injection_mode: 'CopyOnly', llm_enabled: true };

function report(token: string | null, session: string | null) {
  ({ service } = installFakeAccountWorld(token ? { 'vl:token': token } : {}));
  service.on('POST /usage', { success: true });
  if (session) localStorage.setItem('vl:session_uuid', session);
  const logged = vi.fn();
  const { result } = renderHook(() => useUsageReport(() => settings, logged));
  return { usage: result.current, logged };
}

async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

describe('the usage report', () => {
  it("carries the stats, the last transcript's text and the settings, then calls back", async () => {
    const { usage, logged } = report('tok-1', 'session-1');
    usage.transcript('first');
    usage.transcript('Hé café');
    usage.stats({ word_count: 2, processing_ms: 350 });
    await vi.waitFor(() => expect(service.requestsOf('POST /usage')).toHaveLength(1));
    expect(service.requestsOf('POST /usage')[0].body).toEqual({
      session_uuid: 'session-1',
      word_count: 2,
      character_count: 7,
      processing_ms: 350,
      whisper_model: 'tiny',
      injection_mode: 'copy_only',
      language: 'auto',
      enhancement_used: true,
      enhancement_model: 'SmolLM2TinyQ8',
    });
    expect(logged).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['no session', 'tok-1', null],
    ['no sign-in', null, 'session-1'],
  ])('is not sent with %s', async (_name, token, session) => {
    const { usage, logged } = report(token, session);
    usage.transcript('hello');
    usage.stats({ word_count: 1, processing_ms: 100 });
    await settle();
    expect(service.requestsOf('POST /usage')).toHaveLength(0);
    expect(logged).not.toHaveBeenCalled();
  });
});
