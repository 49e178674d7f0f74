import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { RecordingMode, RecordingStatus } from '../bridge';
import { agentApi, type AgentProfile } from '../account';
import { deferred, installFakeIpc, type FakeIpc } from '../testing/fakeIpc';
import { installFakeSecrets } from '../testing/secrets';
import { useAgentFlow, type AgentFlowDeps, type AgentPageView } from './useAgentFlow';

let ipc: FakeIpc;
let secrets: Map<string, string>;

function configure(endpoint = 'https://api.example.test/v1', key = 'sk-test', model = 'gpt-4o') {
  localStorage.setItem('vl:agent:endpoint', endpoint);
  localStorage.setItem('vl:agent:model', model);
  secrets.set('vl:agent:key', key);
}

type FlowGiven = Partial<AgentFlowDeps> & Partial<AgentPageView>;

function makeDeps({ status = 'idle', recordingMode = 'Hold', speechModelLoaded = true, ...changes }: FlowGiven = {}): AgentFlowDeps {
  return {
    view: () => ({ status, recordingMode, speechModelLoaded }),
    start: vi.fn(async () => true),
    stop: vi.fn(async () => undefined),
    setError: vi.fn(),
    setLastResult: vi.fn(),
    reloadHistory: vi.fn(async () => undefined),
    ...changes,
  };
}

async function renderFlow(changes: FlowGiven = {}) {
  const deps = makeDeps(changes);
  const hook = renderHook((props: AgentFlowDeps) => useAgentFlow(props), { initialProps: deps });
  // The hotkey subscriptions are in place once the native side has answered them.
  await waitFor(() => expect(ipc.live('agent-hotkey-released')).toHaveLength(1));
  return { ...hook, deps };
}

const commands = () => ipc.calls.map((c) => c.cmd).filter((cmd) => !cmd.startsWith('plugin:'));

beforeEach(() => {
  ipc = installFakeIpc();
  secrets = installFakeSecrets(ipc);
});

afterEach(() => vi.restoreAllMocks());

describe('the agent hotkey', () => {
  it.each<{ why: string; mode: RecordingMode; status: RecordingStatus; loaded?: boolean; configured?: boolean; event: string; starts: boolean; stops: boolean }>([
    { why: 'Hold, idle: arms and starts', mode: 'Hold', status: 'idle', event: 'agent-hotkey-pressed', starts: true, stops: false },
    { why: 'Toggle, idle: arms and starts', mode: 'Toggle', status: 'idle', event: 'agent-hotkey-pressed', starts: true, stops: false },
    { why: 'Toggle, recording (any recording): stops', mode: 'Toggle', status: 'recording', event: 'agent-hotkey-pressed', starts: false, stops: true },
    { why: 'Toggle, recording, not configured: still stops', mode: 'Toggle', status: 'recording', configured: false, event: 'agent-hotkey-pressed', starts: false, stops: true },
    { why: 'Hold, recording: a press does nothing', mode: 'Hold', status: 'recording', event: 'agent-hotkey-pressed', starts: false, stops: false },
    { why: 'processing: a press does nothing', mode: 'Toggle', status: 'processing', event: 'agent-hotkey-pressed', starts: false, stops: false },
    { why: 'no speech model: a press does nothing', mode: 'Hold', status: 'idle', loaded: false, event: 'agent-hotkey-pressed', starts: false, stops: false },
    { why: 'not configured: a press does nothing', mode: 'Hold', status: 'idle', configured: false, event: 'agent-hotkey-pressed', starts: false, stops: false },
    { why: 'Hold, recording: a release stops', mode: 'Hold', status: 'recording', event: 'agent-hotkey-released', starts: false, stops: true },
    { why: 'Hold, idle: a release does nothing', mode: 'Hold', status: 'idle', event: 'agent-hotkey-released', starts: false, stops: false },
    { why: 'Toggle, recording: a release does nothing', mode: 'Toggle', status: 'recording', event: 'agent-hotkey-released', starts: false, stops: false },
  ])('$why', async ({ mode, status, loaded = true, configured = true, event, starts, stops }) => {
    if (configured) configure();
    const { result, deps } = await renderFlow({ recordingMode: mode, status, speechModelLoaded: loaded });
    act(() => ipc.emit(event, null));
    if (starts) await waitFor(() => expect(deps.start).toHaveBeenCalledTimes(1));
    // Let any reads of the credentials settle before looking at what did not happen.
    await act(() => new Promise((settled) => setTimeout(settled, 0)));
    expect(deps.start).toHaveBeenCalledTimes(starts ? 1 : 0);
    expect(deps.stop).toHaveBeenCalledTimes(stops ? 1 : 0);
    expect(result.current.state.armed).toBe(starts);
    expect(result.current.state.agentMode).toBe(starts);
  });

  it('answers set_agent_mode before the recording starts', async () => {
    configure();
    const mode = deferred<null>();
    ipc.respond('set_agent_mode', () => mode.promise);
    const { deps } = await renderFlow();
    act(() => ipc.emit('agent-hotkey-pressed', null));
    await waitFor(() => expect(ipc.callsOf('set_agent_mode')).toEqual([{ cmd: 'set_agent_mode', args: { enabled: true } }]));
    expect(deps.start).not.toHaveBeenCalled();
    await act(async () => mode.resolve(null));
    await waitFor(() => expect(deps.start).toHaveBeenCalledTimes(1));
  });

  it('undoes the arming when the start fails', async () => {
    configure();
    const { result, deps } = await renderFlow({ start: vi.fn(async () => false) });
    act(() => ipc.emit('agent-hotkey-pressed', null));
    await waitFor(() => expect(ipc.callsOf('set_agent_mode').map((c) => c.args.enabled)).toEqual([true, false]));
    expect(deps.start).toHaveBeenCalledTimes(1);
    expect(result.current.state.armed).toBe(false);
    expect(result.current.state.agentMode).toBe(false);
  });

  it('starts nothing when agent mode cannot be set, so the transcript is never typed as a dictation', async () => {
    configure();
    ipc.respond('set_agent_mode', () => {
      throw 'state unavailable';
    });
    const { result, deps } = await renderFlow();
    act(() => ipc.emit('agent-hotkey-pressed', null));
    await waitFor(() => expect(ipc.callsOf('set_agent_mode')).toHaveLength(1));
    await act(() => new Promise((settled) => setTimeout(settled, 0)));
    expect(deps.start).not.toHaveBeenCalled();
    expect(result.current.state.armed).toBe(false);
    expect(deps.setError).toHaveBeenCalledWith('state unavailable');
  });

  it('starts only one agent recording for presses that come while one is arming', async () => {
    configure();
    const started = deferred<boolean>();
    const { deps } = await renderFlow({ start: vi.fn(() => started.promise) });
    act(() => {
      ipc.emit('agent-hotkey-pressed', null);
      ipc.emit('agent-hotkey-pressed', null);
    });
    await waitFor(() => expect(deps.start).toHaveBeenCalledTimes(1));
    act(() => ipc.emit('agent-hotkey-pressed', null));
    await act(async () => started.resolve(true));
    expect(deps.start).toHaveBeenCalledTimes(1);
  });
});

describe('the transcript and the idle status', () => {
  async function armedFlow() {
    configure();
    const flow = await renderFlow();
    act(() => ipc.emit('agent-hotkey-pressed', null));
    await waitFor(() => expect(flow.result.current.state.armed).toBe(true));
    return flow;
  }

  it('takes the transcript while armed and sends it to the agent', async () => {
    ipc.respond('call_agent_api', () => 'The answer');
    const { result, deps } = await armedFlow();
    let taken = false;
    act(() => {
      taken = result.current.takeTranscript('what is the capital of France');
    });
    expect(taken).toBe(true);
    expect(result.current.state.armed).toBe(false);
    await waitFor(() => expect(deps.setLastResult).toHaveBeenCalledWith('The answer'));
  });

  it('leaves a transcript alone when not armed', async () => {
    configure();
    const { result } = await renderFlow();
    expect(result.current.takeTranscript('hello')).toBe(false);
    expect(commands()).not.toContain('call_agent_api');
  });

  it('an idle status ends the armed request silently', async () => {
    const { result } = await armedFlow();
    act(() => result.current.idle());
    expect(result.current.state).toMatchObject({ armed: false, agentMode: false });
    expect(result.current.takeTranscript('late transcript')).toBe(false);
  });
});

describe('runAgentRequest', () => {
  const email: AgentProfile = { id: 1, name: 'Email', instruction: 'Write a professional email.' };
  const ticket: AgentProfile = { id: 2, name: 'Ticket', instruction: 'Write a ticket.' };

  async function flowWithProfiles(profiles: AgentProfile[], changes: Partial<AgentFlowDeps> = {}) {
    vi.spyOn(agentApi, 'listProfiles').mockResolvedValue({ success: true, data: { profiles } });
    const flow = await renderFlow(changes);
    await act(() => flow.result.current.loadProfiles());
    return flow;
  }

  it('calls the service, delivers, stores, shows and reloads in that order, with the label set meanwhile', async () => {
    configure(' https://api.example.test/v1 ', ' sk-live ', ' gpt-4o ');
    const answer = deferred<string>();
    ipc.respond('call_agent_api', () => answer.promise);
    const { result, deps } = await flowWithProfiles([email, ticket]);
    expect(result.current.state.profiles).toEqual([email, ticket]);
    let request: Promise<void> = Promise.resolve();
    act(() => {
      request = result.current.runAgentRequest('Email write a follow-up to the client');
    });
    await waitFor(() => expect(result.current.state.processingLabel).toBe('Email'));
    expect(ipc.callsOf('call_agent_api')[0].args).toEqual({
      endpoint: 'https://api.example.test/v1',
      apiKey: 'sk-live',
      model: 'gpt-4o',
      messages: [
        { role: 'system', content: 'Write a professional email.' },
        { role: 'user', content: [{ type: 'text', text: 'write a follow-up to the client' }] },
      ],
    });
    await act(async () => {
      answer.resolve('Dear client, …');
      await request;
    });
    expect(commands()).toEqual(['emit_agent_thinking', 'call_agent_api', 'reinject_text', 'save_agent_response', 'emit_agent_thinking']);
    expect(ipc.callsOf('emit_agent_thinking').map((c) => c.args.label)).toEqual(['Email', null]);
    expect(ipc.callsOf('reinject_text')[0].args).toEqual({ text: 'Dear client, …' });
    expect(ipc.callsOf('save_agent_response')[0].args).toEqual({ text: 'Dear client, …' });
    expect(deps.setLastResult).toHaveBeenCalledWith('Dear client, …');
    expect(deps.reloadHistory).toHaveBeenCalledTimes(1);
    expect(result.current.state.processingLabel).toBeNull();
  });

  it('uses the profile the user chose, with the whole text', async () => {
    configure();
    ipc.respond('call_agent_api', () => 'ok');
    const { result } = await flowWithProfiles([email, ticket]);
    await act(() => result.current.runAgentRequest(' Email the team ', ticket));
    expect(ipc.callsOf('call_agent_api')[0].args.messages).toEqual([
      { role: 'system', content: 'Write a ticket.' },
      { role: 'user', content: [{ type: 'text', text: 'Email the team' }] },
    ]);
    expect(ipc.callsOf('emit_agent_thinking')[0].args.label).toBe('Ticket');
  });

  it('labels a request without a profile "Agent"', async () => {
    configure();
    ipc.respond('call_agent_api', () => 'ok');
    const { result } = await flowWithProfiles([email]);
    await act(() => result.current.runAgentRequest('what time is it'));
    expect(ipc.callsOf('emit_agent_thinking')[0].args.label).toBe('Agent');
    expect(ipc.callsOf('call_agent_api')[0].args.messages).toEqual([{ role: 'user', content: [{ type: 'text', text: 'what time is it' }] }]);
  });

  it('an empty answer is neither delivered nor stored', async () => {
    configure();
    ipc.respond('call_agent_api', () => '');
    const { result, deps } = await flowWithProfiles([]);
    await act(() => result.current.runAgentRequest('hello'));
    expect(commands()).toEqual(['emit_agent_thinking', 'call_agent_api', 'emit_agent_thinking']);
    expect(deps.setLastResult).not.toHaveBeenCalled();
  });

  it.each([
    { failing: 'call_agent_api', text: 'API error 401 Unauthorized: Incorrect API key', after: ['emit_agent_thinking'] },
    { failing: 'reinject_text', text: 'No focused window', after: ['emit_agent_thinking'] },
    { failing: 'save_agent_response', text: 'disk full', after: ['emit_agent_thinking'] },
  ])('a failing $failing shows "Agent error: " and skips the rest', async ({ failing, text, after }) => {
    configure();
    ipc.respond('call_agent_api', () => 'answer');
    ipc.respond(failing, () => {
      throw text;
    });
    const { result, deps } = await flowWithProfiles([]);
    await act(() => result.current.runAgentRequest('hello'));
    expect(deps.setError).toHaveBeenCalledWith(`Agent error: ${text}`);
    const sent = commands();
    expect(sent.slice(sent.indexOf(failing) + 1)).toEqual(after);
    expect(deps.setLastResult).not.toHaveBeenCalled();
    expect(deps.reloadHistory).not.toHaveBeenCalled();
    expect(result.current.state.processingLabel).toBeNull();
  });

  it.each([
    { missing: 'the endpoint', set: () => configure('   ') },
    { missing: 'the key', set: () => configure(undefined, '  ') },
    { missing: 'the model', set: () => configure(undefined, undefined, '') },
  ])('without $missing nothing happens', async ({ set }) => {
    set();
    const { result, deps } = await flowWithProfiles([email]);
    await act(() => result.current.runAgentRequest('Email hello'));
    expect(commands()).toEqual([]);
    expect(deps.setError).not.toHaveBeenCalled();
  });

  it('reads the credentials afresh at every request', async () => {
    configure(undefined, 'sk-first');
    ipc.respond('call_agent_api', () => '');
    const { result } = await flowWithProfiles([]);
    await act(() => result.current.runAgentRequest('one'));
    secrets.set('vl:agent:key', 'sk-second');
    await act(() => result.current.runAgentRequest('two'));
    expect(ipc.callsOf('call_agent_api').map((c) => c.args.apiKey)).toEqual(['sk-first', 'sk-second']);
  });

  it.each([
    { failure: 'a network failure', fail: (list: typeof agentApi.listProfiles) => vi.mocked(list).mockRejectedValue(new TypeError('Failed to fetch')) },
    { failure: 'a refusal', fail: (list: typeof agentApi.listProfiles) => vi.mocked(list).mockResolvedValue({ success: false, message: 'Server busy' }) },
    { failure: 'a reply without a list', fail: (list: typeof agentApi.listProfiles) => vi.mocked(list).mockResolvedValue({ success: true, data: {} as never }) },
  ])('a failed profile read empties the cache it finds filled: $failure', async ({ fail }) => {
    configure();
    ipc.respond('call_agent_api', () => '');
    const { result } = await flowWithProfiles([email, ticket]);
    expect(result.current.state.profiles).toEqual([email, ticket]);
    fail(agentApi.listProfiles);
    await act(() => result.current.loadProfiles());
    expect(result.current.state.profiles).toEqual([]);
    // Matching falls back to no profile: the whole text and the label "Agent".
    await act(() => result.current.runAgentRequest('Email write a follow-up'));
    expect(ipc.callsOf('emit_agent_thinking')[0].args.label).toBe('Agent');
    expect(ipc.callsOf('call_agent_api')[0].args.messages).toEqual([{ role: 'user', content: [{ type: 'text', text: 'Email write a follow-up' }] }]);
  });
});
