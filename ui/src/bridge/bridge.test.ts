import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { deferred, FakeIpc, installFakeIpc } from '../testing/fakeIpc';
import { bridge, invoke, listen, openUrl, type ChatMessage, type Settings } from '.';

const settings: Settings = {
  hotkey: 'Ctrl+Shift+Space',
  injection_mode: 'Type',
  whisper_model: 'BaseEn',
  language: 'auto',
  tone: 'neutral',
  sound_enabled: true,
  ai_prompt: '',
  recording_mode: 'Hold',
  agent_hotkey: null,
  llm_enabled: false,
  llm_model: 'SmolLM2TinyQ8',
  llm_behavior: 'smart',
};
const messages: ChatMessage[] = [{ role: 'user', content: [{ type: 'text', text: 'hi' }] }];

let ipc: FakeIpc;
beforeEach(() => {
  ipc = installFakeIpc();
});
afterEach(() => {
  delete window.__VOXALUNE_IPC__;
});

describe('bridge wrappers', () => {
  // [wrapper, call, command, exact argument object]
  const table: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ['getStatus', () => bridge.getStatus(), 'get_status', {}],
    ['getSettings', () => bridge.getSettings(), 'get_settings', {}],
    ['saveSettings', () => bridge.saveSettings(settings), 'save_settings', { newSettings: settings }],
    ['getHistory', () => bridge.getHistory(), 'get_history', {}],
    ['deleteHistoryEntry', () => bridge.deleteHistoryEntry(3), 'delete_history_entry', { idx: 3 }],
    ['clearHistory', () => bridge.clearHistory(), 'clear_history', {}],
    ['listAudioDevices', () => bridge.listAudioDevices(), 'list_audio_devices', {}],
    ['isModelLoaded', () => bridge.isModelLoaded(), 'is_model_loaded', {}],
    ['isLlmLoaded', () => bridge.isLlmLoaded(), 'is_llm_loaded', {}],
    ['isLlmModelDownloaded', () => bridge.isLlmModelDownloaded(), 'is_llm_model_downloaded', {}],
    ['loadModel', () => bridge.loadModel(), 'load_model', {}],
    ['loadLlmModel', () => bridge.loadLlmModel(), 'load_llm_model', {}],
    ['downloadModel', () => bridge.downloadModel(), 'download_model', { overrideUrl: null }],
    ['downloadModel', () => bridge.downloadModel('http://x/m.bin'), 'download_model', { overrideUrl: 'http://x/m.bin' }],
    ['downloadLlmModel', () => bridge.downloadLlmModel(), 'download_llm_model', { overrideUrl: null, overrideTokUrl: null }],
    [
      'downloadLlmModel',
      () => bridge.downloadLlmModel('http://x/m.gguf', 'http://x/t.json'),
      'download_llm_model',
      { overrideUrl: 'http://x/m.gguf', overrideTokUrl: 'http://x/t.json' },
    ],
    ['deleteLlmModel', () => bridge.deleteLlmModel(), 'delete_llm_model', {}],
    ['startRecording', () => bridge.startRecording(), 'start_recording', {}],
    ['stopRecording', () => bridge.stopRecording(), 'stop_recording', {}],
    ['playSound', () => bridge.playSound('stop'), 'play_sound', { soundType: 'stop' }],
    ['copyToClipboard', () => bridge.copyToClipboard('t'), 'copy_to_clipboard', { text: 't' }],
    ['reinjectText', () => bridge.reinjectText('t'), 'reinject_text', { text: 't' }],
    ['setAgentMode', () => bridge.setAgentMode(true), 'set_agent_mode', { enabled: true }],
    ['saveAgentResponse', () => bridge.saveAgentResponse('a'), 'save_agent_response', { text: 'a' }],
    ['updateHotkey', () => bridge.updateHotkey('F9', 'F8'), 'update_hotkey', { newHotkey: 'F9', oldHotkey: 'F8' }],
    ['updateAgentHotkey', () => bridge.updateAgentHotkey(null), 'update_agent_hotkey', { newHotkey: null }],
    ['updateAgentHotkey', () => bridge.updateAgentHotkey('F7'), 'update_agent_hotkey', { newHotkey: 'F7' }],
    [
      'callAgentApi',
      () => bridge.callAgentApi('http://e/v1', 'k', 'm', messages),
      'call_agent_api',
      { endpoint: 'http://e/v1', apiKey: 'k', model: 'm', messages },
    ],
    ['getPendingDeepLink', () => bridge.getPendingDeepLink(), 'get_pending_deep_link', {}],
    ['clearPendingDeepLink', () => bridge.clearPendingDeepLink(), 'clear_pending_deep_link', {}],
    ['getAppModels', () => bridge.getAppModels(), 'get_app_models', {}],
    ['emitAgentThinking', () => bridge.emitAgentThinking('Writer'), 'emit_agent_thinking', { label: 'Writer' }],
    ['emitAgentThinking', () => bridge.emitAgentThinking(null), 'emit_agent_thinking', { label: null }],
  ];

  it('covers every command once', () => {
    expect(new Set(table.map(([name]) => name))).toEqual(new Set(Object.keys(bridge)));
    expect(Object.keys(bridge)).toHaveLength(29);
  });

  it.each(table)('%s sends its command with exactly its keys', async (_name, call, cmd, args) => {
    ipc.respond(cmd, () => ({ reply: cmd }));
    await expect(call()).resolves.toEqual({ reply: cmd });
    expect(ipc.calls).toStrictEqual([{ cmd, args }]);
  });

  it('sends a missing download URL as null, not as an absent key', async () => {
    await bridge.downloadModel();
    await bridge.downloadLlmModel('http://x/m.gguf');
    expect(Object.hasOwn(ipc.calls[0].args, 'overrideUrl')).toBe(true);
    expect(ipc.calls[0].args.overrideUrl).toBeNull();
    expect(ipc.calls[1].args).toStrictEqual({ overrideUrl: 'http://x/m.gguf', overrideTokUrl: null });
  });

  it('rejects with exactly the native error text', async () => {
    ipc.respond('stop_recording', () => {
      throw 'No audio captured';
    });
    const rejection = await bridge.stopRecording().then(
      () => 'resolved',
      (error: unknown) => error,
    );
    expect(rejection).toBe('No audio captured');
    expect(String(rejection)).toBe('No audio captured');
  });

  it('invoke passes an empty object when given no arguments', async () => {
    await invoke('get_status');
    expect(ipc.calls).toStrictEqual([{ cmd: 'get_status', args: {} }]);
  });

  it('invoke without the IPC object rejects instead of throwing', async () => {
    delete window.__VOXALUNE_IPC__;
    await expect(invoke('get_status')).rejects.toBeTypeOf('string');
  });
});

describe('listen', () => {
  it('registers a callback, listens for any source and delivers event records', async () => {
    const seen: unknown[] = [];
    await listen<string>('status-changed', (record) => seen.push(record));

    expect(ipc.log).toEqual(['transformCallback once=false', 'invoke plugin:event|listen']);
    const [listenCall] = ipc.callsOf('plugin:event|listen');
    expect(listenCall.args).toStrictEqual({ event: 'status-changed', target: { kind: 'Any' }, handler: 1 });

    ipc.emit('status-changed', 'recording');
    ipc.emit('audio-level', 0.5);
    expect(seen).toEqual([{ event: 'status-changed', id: 100, payload: 'recording' }]);
  });

  it('unlisten drops the page listener first, then tells the native side, and waits for it', async () => {
    const seen: unknown[] = [];
    const unlisten = await listen('transcript-ready', (record) => seen.push(record.payload));
    const answer = deferred<null>();
    ipc.respond('plugin:event|unlisten', () => answer.promise);

    let settled = false;
    const done = unlisten().then(() => {
      settled = true;
    });
    expect(ipc.log.slice(-2)).toEqual(['unregisterListener transcript-ready 100', 'invoke plugin:event|unlisten']);
    expect(ipc.callsOf('plugin:event|unlisten')[0].args).toStrictEqual({ event: 'transcript-ready', eventId: 100 });

    ipc.emit('transcript-ready', 'late');
    expect(seen).toEqual([]);
    await Promise.resolve();
    expect(settled).toBe(false);
    answer.resolve(null);
    await done;
    expect(settled).toBe(true);

    await unlisten();
    expect(ipc.callsOf('plugin:event|unlisten')).toHaveLength(1);
  });

  it('rejects when the event service refuses the subscription', async () => {
    ipc.respond('plugin:event|listen', () => {
      throw 'plugin:event|listen not allowed on window "x"';
    });
    await expect(listen('status-changed', () => undefined)).rejects.toBe('plugin:event|listen not allowed on window "x"');
  });
});

describe('openUrl', () => {
  it('asks the link opener and ignores a refusal', async () => {
    ipc.respond('plugin:opener|open_url', () => {
      throw 'not allowed';
    });
    await expect(openUrl('https://example.com/help')).resolves.toBeUndefined();
    expect(ipc.calls).toStrictEqual([{ cmd: 'plugin:opener|open_url', args: { url: 'https://example.com/help' } }]);
  });
});
