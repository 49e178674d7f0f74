import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { deferred, FakeIpc, installFakeIpc } from '../testing/fakeIpc';
import { deleteSecret, readSecret, writeSecret } from '../account';
import { grantedServiceCommands, nativeCommands, wrapperName } from '../testing/nativeCommands';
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
  // The native command table, read from the program's sources.
  const native = nativeCommands();
  const commandOf = (wrapper: string) => [...native.keys()].find((command) => wrapperName(command) === wrapper);

  // [wrapper, call, exact argument object]
  const table: [string, () => Promise<unknown>, Record<string, unknown>][] = [
    ['getStatus', () => bridge.getStatus(), {}],
    ['getSettings', () => bridge.getSettings(), {}],
    ['saveSettings', () => bridge.saveSettings(settings), { newSettings: settings }],
    ['getHistory', () => bridge.getHistory(), {}],
    ['deleteHistoryEntry', () => bridge.deleteHistoryEntry(3), { idx: 3 }],
    ['clearHistory', () => bridge.clearHistory(), {}],
    ['listAudioDevices', () => bridge.listAudioDevices(), {}],
    ['isModelLoaded', () => bridge.isModelLoaded(), {}],
    ['isLlmLoaded', () => bridge.isLlmLoaded(), {}],
    ['isLlmModelDownloaded', () => bridge.isLlmModelDownloaded(), {}],
    ['loadModel', () => bridge.loadModel(), {}],
    ['loadLlmModel', () => bridge.loadLlmModel(), {}],
    ['downloadModel', () => bridge.downloadModel(), { overrideUrl: null }],
    ['downloadModel', () => bridge.downloadModel('http://x/m.bin'), { overrideUrl: 'http://x/m.bin' }],
    ['downloadLlmModel', () => bridge.downloadLlmModel(), { overrideUrl: null, overrideTokUrl: null }],
    [
      'downloadLlmModel',
      () => bridge.downloadLlmModel('http://x/m.gguf', 'http://x/t.json'),
      { overrideUrl: 'http://x/m.gguf', overrideTokUrl: 'http://x/t.json' },
    ],
    ['deleteLlmModel', () => bridge.deleteLlmModel(), {}],
    ['startRecording', () => bridge.startRecording(), {}],
    ['stopRecording', () => bridge.stopRecording(), {}],
    ['playSound', () => bridge.playSound('stop'), { soundType: 'stop' }],
    ['copyToClipboard', () => bridge.copyToClipboard('t'), { text: 't' }],
    ['reinjectText', () => bridge.reinjectText('t'), { text: 't' }],
    ['setAgentMode', () => bridge.setAgentMode(true), { enabled: true }],
    ['saveAgentResponse', () => bridge.saveAgentResponse('a'), { text: 'a' }],
    ['updateHotkey', () => bridge.updateHotkey('F9', 'F8'), { newHotkey: 'F9', oldHotkey: 'F8' }],
    ['updateAgentHotkey', () => bridge.updateAgentHotkey(null), { newHotkey: null }],
    ['updateAgentHotkey', () => bridge.updateAgentHotkey('F7'), { newHotkey: 'F7' }],
    ['callAgentApi', () => bridge.callAgentApi('http://e/v1', 'k', 'm', messages), { endpoint: 'http://e/v1', apiKey: 'k', model: 'm', messages }],
    ['getPendingDeepLink', () => bridge.getPendingDeepLink(), {}],
    ['clearPendingDeepLink', () => bridge.clearPendingDeepLink(), {}],
    ['getAppModels', () => bridge.getAppModels(), {}],
    ['emitAgentThinking', () => bridge.emitAgentThinking('Writer'), { label: 'Writer' }],
    ['emitAgentThinking', () => bridge.emitAgentThinking(null), { label: null }],
  ];

  it('has one wrapper per native command, named after it, and none without a command', () => {
    expect(Object.keys(bridge).sort()).toEqual([...native.keys()].map(wrapperName).sort());
    expect(new Set(table.map(([name]) => name))).toEqual(new Set(Object.keys(bridge)));
    expect(Object.keys(bridge)).toHaveLength(29);
  });

  it.each(table)('%s sends its native command with exactly the keys the command reads', async (name, call, args) => {
    const cmd = commandOf(name);
    expect(cmd, `no native command for ${name}`).toBeDefined();
    ipc.respond(cmd!, () => ({ reply: cmd }));
    await expect(call()).resolves.toEqual({ reply: cmd });
    expect(ipc.calls).toStrictEqual([{ cmd, args }]);
    expect(Object.keys(args).sort()).toEqual([...native.get(cmd!)!.keys].sort());
  });

  it('calls only the service commands its window is granted', async () => {
    const granted = grantedServiceCommands();
    // The main page: events, the link opener and the secret store.
    const unlisten = await listen('status-changed', () => undefined);
    await unlisten();
    await openUrl('https://example.com/help');
    await writeSecret('vl:token', 'tok');
    await readSecret('vl:token');
    await deleteSecret('vl:token');
    const used = [...new Set(ipc.calls.map((c) => c.cmd))];
    expect(used).toEqual(['plugin:event|listen', 'plugin:event|unlisten', 'plugin:opener|open_url', 'plugin:secrets|set', 'plugin:secrets|get', 'plugin:secrets|delete']);
    for (const cmd of used) expect(granted.get('main'), cmd).toContain(cmd);
    // The overlay page only listens.
    for (const cmd of ['plugin:event|listen', 'plugin:event|unlisten']) expect(granted.get('overlay'), cmd).toContain(cmd);
    expect(granted.get('overlay')).not.toContain('plugin:secrets|get');
    expect(granted.get('overlay')).not.toContain('plugin:opener|open_url');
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
