import { describe, expect, it } from 'vitest';

import type { Settings } from '../bridge';
import { PAGE_DEFAULT_SETTINGS } from '../shared/pageRules';
import { mergeServerConfig, serverConfigOf, type ServerConfig } from './serverConfig';

const local: Settings = { ...PAGE_DEFAULT_SETTINGS, recording_mode: 'Toggle', agent_hotkey: 'Alt+A', tone: 'casual' };

describe("the service's copy of the settings", () => {
  it('takes the ten keys, in order, and neither the recording mode nor the agent hotkey', () => {
    expect(JSON.stringify(serverConfigOf(local))).toBe(
      JSON.stringify({
        whisper_model: 'BaseEn',
        llm_enabled: false,
        llm_model: 'SmolLM2TinyQ8',
        llm_behavior: 'smart',
        injection_mode: 'Type',
        language: 'auto',
        tone: 'casual',
        sound_enabled: true,
        hotkey: 'Ctrl+Shift+Space',
        ai_prompt: '',
      }),
    );
  });

  it.each<[string, Partial<ServerConfig> & Record<string, unknown>, Partial<Settings>]>([
    ['an empty copy changes nothing', {}, {}],
    ['its keys are laid over', { tone: 'formal', sound_enabled: false, hotkey: 'Alt+D' }, { tone: 'formal', sound_enabled: false, hotkey: 'Alt+D' }],
    ['a null key stays local', { tone: null as unknown as string, language: 'de' }, { language: 'de' }],
    ['keys it does not keep stay local', { recording_mode: 'Hold', agent_hotkey: null, tone: 'formal' }, { tone: 'formal' }],
  ])('merge: %s', (_name, server, changed) => {
    expect(mergeServerConfig(local, server)).toEqual({ ...local, ...changed });
  });

  it('a merge of its own copy gives the local settings back', () => {
    expect(mergeServerConfig(local, serverConfigOf(local))).toEqual(local);
  });
});
