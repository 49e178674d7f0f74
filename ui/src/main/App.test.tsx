import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { DOWNLOAD_URL } from '../account';
import { resetAuthCache } from '../account/auth';
import type { RecordingMode, RecordingStatus, Settings } from '../bridge';
import { deferred, installFakeIpc, type FakeIpc } from '../testing/fakeIpc';
import { installFakeService, ok, type FakeService, type ServiceReply } from '../testing/fakeService';
import { installFakeSecrets } from '../testing/secrets';
import { App } from './App';
import { PAGE_DEFAULT_SETTINGS } from '../shared/pageRules';

let ipc: FakeIpc;
let service: FakeService;
let secrets: Map<string, string>;

const rona = { name: 'Rona Kells', email: 'rona@example.com' };
const noTotals = { success: true, data: { totals: { words: 0, processing_ms: 0, entries: 0 }, buckets: [], bucket_type: 'month' } };

interface Given {
  token?: string | null;
  settings?: Partial<Settings>;
  // is_model_loaded's answer; 'pending' leaves load_model unanswered.
  model?: 'loaded' | 'pending' | 'load fails' | 'check fails' | 'loads';
  update?: ServiceReply;
  config?: ServiceReply;
  // The year's totals: a reply, or a route that answers when the test lets it.
  totals?: ServiceReply | (() => Promise<ServiceReply>);
}

function given({ token = 'tok-1', settings = {}, model = 'loaded', update, config, totals = noTotals }: Given = {}) {
  ipc = installFakeIpc();
  secrets = installFakeSecrets(ipc, token ? { 'vl:token': token } : {});
  ipc.respond('get_settings', () => ({ ...PAGE_DEFAULT_SETTINGS, ...settings }));
  ipc.respond('get_history', () => []);
  ipc.respond('is_model_loaded', () => {
    if (model === 'check fails') throw 'state unavailable';
    return model === 'loaded';
  });
  ipc.respond('load_model', () => {
    if (model === 'load fails') throw 'Model file not found';
    return model === 'pending' ? new Promise(() => undefined) : 'loaded';
  });
  service = installFakeService();
  service.on('GET /app/version', update ?? { success: true, data: { update_type: 'none', latest_version: '0.1.0' } });
  service.on('GET /me', { success: true, data: rona });
  service.on('GET /usage/stats', totals);
  if (config) service.on('GET /config', config);
  service.on('POST /sessions/start', { success: true });
  service.on('POST /usage', { success: true });
}

// The app in its main view, with the start of the main view's reads answered.
async function mainView(options: Given = {}, narrow = true) {
  given(options);
  const user = userEvent.setup({ delay: null, advanceTimers: vi.advanceTimersByTime.bind(vi) });
  render(<App narrow={narrow} />);
  await screen.findByRole('status');
  await vi.waitFor(() => expect(ipc.callsOf('is_model_loaded')).toHaveLength(1));
  await vi.waitFor(() => expect(service.requestsOf('GET /usage/stats')).toHaveLength(1));
  await act(async () => undefined);
  return user;
}

// Testing Library waits for a real timer after each user event unless it sees Jest's fake
// timers; the shim lets it advance vitest's instead.
function useFakeTimers() {
  vi.useFakeTimers();
  vi.stubGlobal('jest', { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) });
}

function emit(event: string, payload: unknown = null) {
  act(() => ipc.emit(event, payload));
}

const starts = () => ipc.callsOf('start_recording').length;
const stops = () => ipc.callsOf('stop_recording').length;

beforeEach(() => resetAuthCache());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__VOXALUNE_IPC__;
});

describe('which screen is drawn', () => {
  it('shows the checking view, then the sign-in screen without a stored token', async () => {
    given({ token: null });
    render(<App />);
    expect(screen.getByRole('progressbar')).toBeInTheDocument();
    expect(screen.getByText('Need help?')).toBeInTheDocument();
    expect(await screen.findByRole('heading', { name: 'Welcome back' })).toBeInTheDocument();
    expect(ipc.callsOf('get_pending_deep_link')).toHaveLength(1);
  });

  it('opens the main view with a stored sign-in and starts a session', async () => {
    await mainView();
    expect(screen.getByRole('status')).toHaveTextContent('Ready');
    expect(screen.getByRole('button', { name: 'Record' })).toHaveAttribute('aria-current', 'page');
    await vi.waitFor(() => expect(service.requestsOf('POST /sessions/start')).toHaveLength(1));
    expect(service.requestsOf('POST /sessions/start')[0].body).toMatchObject({ session_uuid: localStorage.getItem('vl:session_uuid') });
  });

  it('returns to sign-in when /me answers 401 at start-up, with every stored key gone', async () => {
    given();
    localStorage.setItem('vl:user_name', 'Rona Kells');
    localStorage.setItem('vl:usage_queue', '[]');
    service.on('GET /me', { status: 401, json: { success: false, message: 'Unauthenticated.' } });
    render(<App />);
    expect(await screen.findByRole('heading', { name: 'Welcome back' })).toBeInTheDocument();
    expect(secrets.has('vl:token')).toBe(false);
    expect(localStorage.length).toBe(0);
  });

  it.each([
    ['force', 'signed out', 'UPDATE REQUIRED'],
    ['force', 'signed in', 'UPDATE REQUIRED'],
    ['optional', 'signed in', 'UPDATE AVAILABLE'],
    ['none', 'signed in', null],
  ])('an update of type %s, %s', async (type, who, badge) => {
    given({
      token: who === 'signed in' ? 'tok-1' : null,
      update: {
        success: true,
        data: { update_type: type, latest_version: '0.2.0', release_notes: ['Faster start'], download_url: 'https://downloads.example.test/voxalune-0.2.0' },
      },
    });
    render(<App />);
    await vi.waitFor(() => expect(service.requestsOf('GET /app/version')).toHaveLength(1));
    expect(service.requestsOf('GET /app/version')[0].query.get('v')).toBe('0.1.0');
    if (badge === null) {
      await screen.findByRole('status');
      expect(screen.queryByRole('dialog')).toBeNull();
      return;
    }
    const dialog = await screen.findByRole('dialog');
    expect(dialog).toHaveTextContent(badge);
    expect(within(dialog).getByRole('heading', { name: "WHAT'S IN v0.2.0" })).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Download v0.2.0' }));
    expect(ipc.callsOf('plugin:opener|open_url').map((c) => c.args.url)).toEqual(['https://downloads.example.test/voxalune-0.2.0']);
    if (type === 'force') {
      // Nothing else is drawn, whatever the session check found.
      await act(async () => undefined);
      expect(screen.queryByRole('heading', { name: 'Welcome back' })).toBeNull();
      expect(screen.queryByRole('navigation')).toBeNull();
      expect(screen.queryByRole('button', { name: 'Remind Me Later' })).toBeNull();
      expect(dialog).toHaveTextContent('You must update to continue using Voxalune.');
    } else {
      expect(await screen.findByRole('navigation')).toBeInTheDocument();
      await userEvent.click(screen.getByRole('button', { name: 'Remind Me Later' }));
      expect(screen.queryByRole('dialog')).toBeNull();
    }
  });

  it('downloads from the product page when the notice carries no address', async () => {
    given({ update: { success: true, data: { update_type: 'optional', latest_version: '0.2.0' } } });
    render(<App />);
    await userEvent.click(await screen.findByRole('button', { name: 'Download v0.2.0' }));
    expect(ipc.callsOf('plugin:opener|open_url').map((c) => c.args.url)).toEqual([DOWNLOAD_URL]);
  });

  it.each([
    ['load_model fails', 'load fails' as const],
    ['is_model_loaded fails', 'check fails' as const],
  ])('shows the setup screen when %s', async (_name, model) => {
    given({ model });
    render(<App />);
    await vi.waitFor(() => expect(ipc.callsOf('is_model_loaded')).toHaveLength(1));
    expect(await screen.findByRole('heading', { name: 'Welcome to Voxalune' })).toBeInTheDocument();
    expect(screen.getByRole('radiogroup', { name: 'Voice quality' })).toBeInTheDocument();
    expect(screen.queryByRole('heading', { name: 'Welcome back' })).toBeNull();
    expect(screen.queryByRole('navigation')).toBeNull();
    expect(screen.queryByRole('status')).toBeNull();
  });

  it("sets the speech model up from the address in the service's catalogue", async () => {
    given({ model: 'load fails' });
    service.on('GET /app/models', { success: true, data: { whisper: { BaseEn: 'http://127.0.0.1:9/crisp.bin' } } });
    ipc.respond('download_model', () => new Promise(() => undefined));
    render(<App />);
    const setUp = await screen.findByRole('button', { name: 'Set Up Crisp' });
    expect(service.requestsOf('GET /app/models')).toHaveLength(1);
    // Let the catalogue's answer settle before the set-up reads it.
    await act(() => new Promise((settled) => setTimeout(settled, 0)));
    await userEvent.click(setUp);
    await vi.waitFor(() => expect(ipc.callsOf('download_model')).toHaveLength(1));
    expect(ipc.callsOf('download_model')[0].args).toEqual({ overrideUrl: 'http://127.0.0.1:9/crisp.bin' });
    expect(await screen.findByRole('heading', { name: 'Setting up Crisp' })).toBeInTheDocument();
  });

  it('shows a failed set-up on the setup screen with the ways on, and opens the main view without it once set up', async () => {
    given({ model: 'load fails' });
    const user = userEvent.setup();
    render(<App />);
    await screen.findByRole('heading', { name: 'Welcome to Voxalune' });
    ipc.respond('download_model', () => {
      throw 'Could not resolve host: huggingface.co';
    });
    await user.click(screen.getByRole('button', { name: 'Set Up Crisp' }));
    const failure = await screen.findByRole('alert');
    expect(failure).toHaveTextContent('The set-up did not work: Could not resolve host: huggingface.co');
    expect(failure).toHaveTextContent(
      'Press “Set Up Crisp” to try again. Or place the model file ggml-base.en.bin in the models folder ~/.local/share/com.voxalune.app/models by hand',
    );

    ipc.respond('download_model', () => 'already_exists');
    await user.click(screen.getByRole('button', { name: 'Set Up Crisp' }));
    expect(await screen.findByRole('status')).toHaveTextContent('Ready');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('loads a speech model that is not loaded yet, and until then offers to set it up', async () => {
    const user = await mainView({ model: 'pending' });
    expect(ipc.callsOf('load_model')).toHaveLength(1);
    expect(screen.getByText('Voice profile not set up.')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Set up now' }));
    expect(screen.getByRole('button', { name: 'settings' })).toHaveAttribute('aria-current', 'page');
  });

  it('signs in from a deep link while the sign-in screen is shown', async () => {
    given({ token: null });
    render(<App />);
    await screen.findByRole('heading', { name: 'Welcome back' });
    emit('deep-link-login', { token: 'tok-link', user_id: 3, name: 'Rona Kells', email: 'rona@example.com' });
    expect(await screen.findByRole('status')).toHaveTextContent('Ready');
    expect(secrets.get('vl:token')).toBe('tok-link');
    await vi.waitFor(() => expect(service.requestsOf('POST /sessions/start')).toHaveLength(1));
  });
});

describe('a sign-in the secret store cannot keep', () => {
  const notRemembered =
    "This sign-in will not be remembered: the desktop's secret store could not keep it (The secret store is locked). You will be asked to sign in again at the next start.";

  it.each<{ way: 'the form' | 'a deep link'; refusal: string | null; banner: string | null; says: string }>([
    { way: 'the form', refusal: null, banner: null, says: 'nothing when the store keeps the token' },
    { way: 'the form', refusal: 'The secret store is locked', banner: notRemembered, says: 'that it will not be remembered' },
    { way: 'a deep link', refusal: 'The secret store is locked', banner: notRemembered, says: 'that it will not be remembered' },
  ])('through $way says $says', async ({ way, refusal, banner }) => {
    given({ token: null });
    if (refusal !== null) {
      ipc.respond('plugin:secrets|set', () => {
        throw refusal;
      });
    }
    service.on('POST /auth/login', ok({ token: 'tok-2', userId: 2, ...rona }));
    const user = userEvent.setup();
    render(<App />);
    await screen.findByRole('heading', { name: 'Welcome back' });
    if (way === 'the form') {
      await user.type(screen.getByLabelText('Email'), rona.email);
      await user.type(screen.getByLabelText('Password'), 'correct horse');
      await user.click(screen.getByRole('button', { name: 'Sign In' }));
    } else {
      emit('deep-link-login', { token: 'tok-2', user_id: 2, ...rona });
    }
    expect(await screen.findByRole('status')).toHaveTextContent('Ready');
    if (banner === null) expect(screen.queryByRole('alert')).toBeNull();
    else expect(screen.getByRole('alert')).toHaveTextContent(banner);
    expect(secrets.get('vl:token')).toBe(refusal === null ? 'tok-2' : undefined);
  });
});

describe('the start of the main view', () => {
  it('takes the server copy of the ten keys, stores it and registers its hotkey', async () => {
    await mainView({
      settings: { recording_mode: 'Toggle', hotkey: 'Ctrl+Shift+Space' },
      config: { success: true, data: { hotkey: 'Alt+Shift+D', tone: 'formal', sound_enabled: false } },
    });
    await vi.waitFor(() => expect(ipc.callsOf('update_hotkey')).toHaveLength(1));
    expect(ipc.callsOf('update_hotkey')[0].args).toEqual({ newHotkey: 'Alt+Shift+D', oldHotkey: 'Ctrl+Shift+Space' });
    expect(ipc.callsOf('save_settings')[0].args.newSettings).toEqual({
      ...PAGE_DEFAULT_SETTINGS,
      recording_mode: 'Toggle',
      hotkey: 'Alt+Shift+D',
      tone: 'formal',
      sound_enabled: false,
    });
  });

  it('re-registers nothing when the server copy has the same hotkey', async () => {
    await mainView({ config: { success: true, data: { hotkey: 'Ctrl+Shift+Space' } } });
    await vi.waitFor(() => expect(ipc.callsOf('save_settings')).toHaveLength(1));
    expect(ipc.callsOf('update_hotkey')).toHaveLength(0);
  });

  it('shows the merged settings, not only stores them', async () => {
    await mainView({ settings: { hotkey: 'Alt+R' }, config: { success: true, data: { hotkey: 'Alt+Shift+D' } } }, false);
    await vi.waitFor(() => expect(screen.getByText(/to record/)).toHaveTextContent('Hold Alt+Shift+D to record'));
    await userEvent.click(screen.getByRole('button', { name: 'settings' }));
    await userEvent.click(screen.getByRole('tab', { name: 'Controls' }));
    expect(screen.getByRole('button', { name: /Alt\+Shift\+D/ })).toBeInTheDocument();
  });

  it.each<[string, ServiceReply]>([
    ['a refusal', { success: false, message: 'Server busy', data: { hotkey: 'Alt+Shift+D', tone: 'formal' } }],
    ['a reply without data', { success: true }],
    ['a server error page', { status: 500, text: '<h1>Internal Server Error</h1>' }],
  ])('ignores a failed copy: %s', async (_name, config) => {
    await mainView({ settings: { hotkey: 'Alt+R' }, config }, false);
    await vi.waitFor(() => expect(service.requestsOf('GET /config')).toHaveLength(1));
    await act(() => new Promise((settled) => setTimeout(settled, 0)));
    expect(ipc.callsOf('save_settings')).toHaveLength(0);
    expect(ipc.callsOf('update_hotkey')).toHaveLength(0);
    expect(screen.getByText(/to record/)).toHaveTextContent('Hold Alt+R to record');
  });
});

describe('hotkeys', () => {
  const table: [RecordingMode, RecordingStatus, boolean, 'hotkey-pressed' | 'hotkey-released', string][] = [
    ['Toggle', 'idle', true, 'hotkey-pressed', 'start'],
    ['Toggle', 'recording', true, 'hotkey-pressed', 'stop'],
    ['Toggle', 'processing', true, 'hotkey-pressed', 'nothing'],
    ['Toggle', 'idle', false, 'hotkey-pressed', 'nothing'],
    ['Toggle', 'recording', true, 'hotkey-released', 'nothing'],
    ['Hold', 'idle', true, 'hotkey-pressed', 'start'],
    ['Hold', 'recording', true, 'hotkey-pressed', 'nothing'],
    ['Hold', 'idle', false, 'hotkey-pressed', 'nothing'],
    ['Hold', 'recording', true, 'hotkey-released', 'stop'],
    ['Hold', 'processing', true, 'hotkey-released', 'nothing'],
    ['Hold', 'idle', true, 'hotkey-released', 'nothing'],
  ];
  it.each(table)('%s, %s, model loaded %s: %s does %s', async (mode, status, loaded, event, expected) => {
    await mainView({ settings: { recording_mode: mode }, model: loaded ? 'loaded' : 'pending' });
    if (status !== 'idle') emit('status-changed', status);
    emit(event);
    await act(async () => undefined);
    expect([starts(), stops()]).toEqual(expected === 'start' ? [1, 0] : expected === 'stop' ? [0, 1] : [0, 0]);
  });

  it('Hold: a release before "recording" was seen sends no stop; the next release does', async () => {
    await mainView();
    emit('hotkey-pressed');
    emit('hotkey-released');
    await act(async () => undefined);
    expect([starts(), stops()]).toEqual([1, 0]);
    emit('status-changed', 'recording');
    emit('hotkey-released');
    expect([starts(), stops()]).toEqual([1, 1]);
  });

  it('Toggle: press, "recording", press again', async () => {
    await mainView({ settings: { recording_mode: 'Toggle' } });
    emit('hotkey-pressed');
    emit('status-changed', 'recording');
    emit('hotkey-pressed');
    expect([starts(), stops()]).toEqual([1, 1]);
  });
});

function configureAgent() {
  localStorage.setItem('vl:agent:endpoint', 'https://api.example.test/v1');
  localStorage.setItem('vl:agent:model', 'gpt-4o');
  secrets.set('vl:agent:key', 'sk-test');
}

describe('the agent hotkey', () => {
  it.each<[RecordingMode, 'agent-hotkey-released' | 'agent-hotkey-pressed']>([
    ['Hold', 'agent-hotkey-released'],
    ['Toggle', 'agent-hotkey-pressed'],
  ])('%s: an %s that arrives together with "recording" stops the recording', async (mode, second) => {
    await mainView({ settings: { recording_mode: mode } });
    configureAgent();
    emit('agent-hotkey-pressed');
    await vi.waitFor(() => expect(starts()).toBe(1));
    // Both events in one task: no render comes between them.
    act(() => {
      ipc.emit('status-changed', 'recording');
      ipc.emit(second, null);
    });
    expect([starts(), stops()]).toEqual([1, 1]);
    expect(screen.getByRole('status')).toHaveTextContent('★ Recording');
  });

  it('shows a refused agent mode in the banner and starts no recording', async () => {
    await mainView();
    configureAgent();
    ipc.respond('set_agent_mode', () => {
      throw 'Command set_agent_mode not found';
    });
    emit('agent-hotkey-pressed');
    expect(await screen.findByRole('alert')).toHaveTextContent('Command set_agent_mode not found');
    expect(starts()).toBe(0);
    expect(screen.getByRole('status')).toHaveTextContent('Ready');
  });
});

describe('signing out and in again', () => {
  const sam = { name: 'Sam Okafor', email: 'sam@example.com' };
  const year = (words: number, processing_ms: number, entries: number): ServiceReply => ({
    success: true,
    data: { totals: { words, processing_ms, entries }, buckets: [], bucket_type: 'monthly' },
  });
  const entry = (text: string) => ({ text, timestamp: 1767225600000, is_agent_response: false, processing_ms: 400, word_count: 2 });
  const email = { id: 1, name: 'Email', instruction: 'Write it as an email.' };
  const never = () => new Promise<never>(() => undefined);

  // The answers of the main view's reads, set by each test before the reads are made.
  let yearReply: () => ServiceReply | Promise<ServiceReply>;
  let historyReply: () => unknown;
  let profilesReply: () => ServiceReply | Promise<ServiceReply>;

  async function signedInAsRona() {
    given();
    service.on('GET /usage/stats', (request) => (request.query.get('period') === 'year' ? yearReply() : noTotals));
    service.on('GET /agent/profiles', () => profilesReply());
    service.on('GET /me', (request) => ok(request.headers.authorization === 'Bearer tok-2' ? sam : rona));
    service.on('POST /auth/login', ok({ token: 'tok-2', userId: 2, ...sam }));
    ipc.respond('get_history', () => historyReply());
    const user = userEvent.setup();
    render(<App />);
    await screen.findByRole('status');
    await vi.waitFor(() => expect(service.requestsOf('GET /agent/profiles')).toHaveLength(1));
    await vi.waitFor(() => expect(service.requestsOf('GET /usage/stats')).toHaveLength(1));
    expect(ipc.callsOf('get_history')).toHaveLength(1);
    return user;
  }

  async function signOut(user: ReturnType<typeof userEvent.setup>) {
    await user.click(screen.getByRole('button', { name: 'Account' }));
    await user.click(await screen.findByRole('button', { name: 'Sign Out' }));
    await screen.findByRole('heading', { name: 'Welcome back' });
  }

  async function signInAsSam(user: ReturnType<typeof userEvent.setup>) {
    await user.type(screen.getByLabelText('Email'), sam.email);
    await user.type(screen.getByLabelText('Password'), 'correct horse');
    await user.click(screen.getByRole('button', { name: 'Sign In' }));
    await screen.findByRole('status');
    await vi.waitFor(() => expect(service.requestsOf('GET /agent/profiles')).toHaveLength(2));
  }

  // What the main view shows of the previous account: the year chip, the history, the agent's
  // profile (an agent request that names it is labelled with it).
  const savedChip = () => screen.queryByText((_, element) => element?.tagName === 'P' && / saved · /.test(element.textContent ?? ''));

  async function agentLabelFor(user: ReturnType<typeof userEvent.setup>, transcript: string) {
    configureAgent();
    ipc.respond('call_agent_api', never);
    await user.click(screen.getByRole('button', { name: 'Record' }));
    const started = starts();
    emit('agent-hotkey-pressed');
    await vi.waitFor(() => expect(starts()).toBe(started + 1));
    emit('status-changed', 'recording');
    emit('transcript-ready', transcript);
    await vi.waitFor(() => expect(screen.getByRole('status')).toHaveTextContent(/is thinking…/));
    return screen.getByRole('status').textContent;
  }

  it("drops the answers to the previous account's reads that arrive after the sign-out", async () => {
    const ronaYear = deferred<ServiceReply>();
    const ronaHistory = deferred<unknown>();
    const ronaProfiles = deferred<ServiceReply>();
    yearReply = () => ronaYear.promise;
    historyReply = () => ronaHistory.promise;
    profilesReply = () => ronaProfiles.promise;
    const user = await signedInAsRona();
    await signOut(user);

    await act(async () => {
      ronaYear.resolve(year(30, 5000, 2));
      ronaHistory.resolve([entry("Rona's note")]);
      ronaProfiles.resolve(ok({ profiles: [email] }));
    });
    yearReply = () => year(3000, 60_000, 9);
    historyReply = never;
    profilesReply = never;
    await signInAsSam(user);

    // Sam's year is read and shown, not Rona's kept for five minutes.
    await vi.waitFor(() => expect(savedChip()).toHaveTextContent('⚡ 1h 14m saved · 3,000 words spoken'));
    expect(service.requestsOf('GET /usage/stats').filter((r) => r.query.get('period') === 'year')).toHaveLength(2);
    await user.click(screen.getByRole('button', { name: 'history' }));
    expect(screen.getByText('No transcripts yet')).toBeInTheDocument();
    expect(await agentLabelFor(user, 'Email write to the team')).toContain('★ Agent is thinking…');
  });

  it("delivers an agent answer that comes after the sign-out, but keeps it out of the next account's page", async () => {
    yearReply = () => year(0, 0, 0);
    historyReply = () => [];
    profilesReply = () => ok({ profiles: [] });
    const user = await signedInAsRona();
    const answer = deferred<string>();
    configureAgent();
    ipc.respond('call_agent_api', () => answer.promise);
    emit('agent-hotkey-pressed');
    await vi.waitFor(() => expect(starts()).toBe(1));
    emit('status-changed', 'recording');
    emit('transcript-ready', 'what is on today');
    await vi.waitFor(() => expect(ipc.callsOf('call_agent_api')).toHaveLength(1));
    emit('status-changed', 'idle');
    await signOut(user);

    await act(async () => answer.resolve('Three meetings.'));
    expect(ipc.callsOf('reinject_text').map((c) => c.args.text)).toEqual(['Three meetings.']);
    await signInAsSam(user);
    expect(screen.queryByRole('region', { name: 'Last result' })).toBeNull();
    expect(screen.getByRole('heading', { name: 'HOW TO USE' })).toBeInTheDocument();
  });

  it("clears the previous account's lists, totals and agent state", async () => {
    yearReply = () => year(30, 5000, 2);
    historyReply = () => [entry("Rona's note")];
    profilesReply = () => ok({ profiles: [email] });
    const user = await signedInAsRona();
    await vi.waitFor(() => expect(savedChip()).toHaveTextContent('⚡ 40s saved · 30 words spoken'));
    await user.click(screen.getByRole('button', { name: 'history' }));
    expect(screen.getByText("Rona's note")).toBeInTheDocument();
    // An agent recording is under way when Rona signs out.
    configureAgent();
    emit('agent-hotkey-pressed');
    await vi.waitFor(() => expect(ipc.callsOf('start_recording')).toHaveLength(1));
    emit('status-changed', 'recording');
    await signOut(user);

    // Sam's reads have not answered yet.
    yearReply = never;
    historyReply = never;
    profilesReply = never;
    await signInAsSam(user);
    // Its transcript is an ordinary dictation now, not a request to Rona's agent.
    emit('status-changed', 'processing');
    emit('transcript-ready', 'hello there');
    emit('status-changed', 'idle');
    expect(screen.getByRole('region', { name: 'Last result' })).toHaveTextContent('hello there');
    expect(ipc.callsOf('call_agent_api')).toHaveLength(0);
    expect(savedChip()).toBeNull();
    await user.click(screen.getByRole('button', { name: 'history' }));
    expect(screen.getByText('No transcripts yet')).toBeInTheDocument();
    expect(await agentLabelFor(user, 'Email write to the team')).toContain('★ Agent is thinking…');
  });
});

describe("the agent's transcript and the idle status", () => {
  // A main view with the chat service's credentials stored and an agent recording running.
  async function agentRecording() {
    await mainView();
    configureAgent();
    emit('agent-hotkey-pressed');
    await vi.waitFor(() => expect(starts()).toBe(1));
    expect(ipc.callsOf('set_agent_mode')[0].args).toEqual({ enabled: true });
    emit('status-changed', 'recording');
    expect(screen.getByText('★ AI Agent')).toBeInTheDocument();
  }

  it('an idle status without a transcript disarms: the next dictation is an ordinary one', async () => {
    await agentRecording();
    emit('status-changed', 'processing');
    emit('status-changed', 'idle');
    expect(screen.queryByText('★ AI Agent')).toBeNull();

    emit('hotkey-pressed');
    await vi.waitFor(() => expect(starts()).toBe(2));
    emit('status-changed', 'recording');
    expect(screen.queryByText('★ AI Agent')).toBeNull();
    emit('status-changed', 'processing');
    emit('transcript-ready', 'an ordinary dictation');
    emit('status-changed', 'idle');
    expect(screen.getByRole('region', { name: 'Last result' })).toHaveTextContent('an ordinary dictation');
    await act(() => new Promise((settled) => setTimeout(settled, 0)));
    expect(ipc.callsOf('call_agent_api')).toHaveLength(0);
    expect(ipc.callsOf('emit_agent_thinking')).toHaveLength(0);
  });

  it('an agent transcript is not shown as a result and does not reload the history; the answer is and does', async () => {
    await agentRecording();
    const answer = deferred<string>();
    ipc.respond('call_agent_api', () => answer.promise);
    const historyReads = ipc.callsOf('get_history').length;
    emit('status-changed', 'processing');
    emit('transcript-ready', 'what is the capital of France');
    await vi.waitFor(() => expect(ipc.callsOf('call_agent_api')).toHaveLength(1));
    expect(ipc.callsOf('call_agent_api')[0].args.messages).toEqual([
      { role: 'user', content: [{ type: 'text', text: 'what is the capital of France' }] },
    ]);
    expect(screen.queryByRole('region', { name: 'Last result' })).toBeNull();
    expect(screen.queryByText('what is the capital of France')).toBeNull();
    expect(ipc.callsOf('get_history')).toHaveLength(historyReads);

    emit('status-changed', 'idle');
    await act(async () => answer.resolve('Paris.'));
    await vi.waitFor(() => expect(screen.getByRole('region', { name: 'Last result' })).toHaveTextContent('Paris.'));
    expect(screen.queryByText('what is the capital of France')).toBeNull();
    await vi.waitFor(() => expect(ipc.callsOf('get_history')).toHaveLength(historyReads + 1));
  });
});

describe('start, stop and the status', () => {
  it('shows a refused start in the banner, and the next start clears it', async () => {
    const user = await mainView();
    ipc.respond('start_recording', () => {
      throw 'Audio device error: no capture device';
    });
    emit('hotkey-pressed');
    expect(await screen.findByRole('alert')).toHaveTextContent('Audio device error: no capture device');
    ipc.respond('start_recording', () => null);
    emit('hotkey-pressed');
    await vi.waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
    ipc.respond('start_recording', () => {
      throw new Error('Already recording');
    });
    emit('hotkey-pressed');
    expect(within(await screen.findByRole('alert')).getByText('Already recording')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows a refused stop in the banner and returns to idle', async () => {
    await mainView();
    ipc.respond('stop_recording', () => {
      throw 'No audio captured';
    });
    emit('status-changed', 'recording');
    expect(screen.getByRole('status')).toHaveTextContent('Recording');
    emit('hotkey-released');
    expect(await screen.findByRole('alert')).toHaveTextContent('No audio captured');
    expect(screen.getByRole('status')).toHaveTextContent('Ready');
  });

  it('plays the stop sound once per dictation', async () => {
    await mainView();
    const stopSounds = () => ipc.callsOf('play_sound').filter((c) => c.args.soundType === 'stop').length;
    for (const status of ['recording', 'processing', 'processing', 'idle'] as const) emit('status-changed', status);
    expect(stopSounds()).toBe(1);
    for (const status of ['recording', 'processing', 'idle'] as const) emit('status-changed', status);
    expect(stopSounds()).toBe(2);
    expect(ipc.callsOf('play_sound').every((c) => c.args.soundType === 'stop')).toBe(true);
  });

  it('smooths the level 0 → 0.7 → 0.91 and drops it when the recording ends', async () => {
    await mainView();
    emit('status-changed', 'recording');
    const meter = () => screen.getByRole('meter', { name: 'Microphone level' });
    expect(meter()).toHaveAttribute('aria-valuenow', '0');
    emit('audio-level', 1.0);
    expect(meter()).toHaveAttribute('aria-valuenow', '0.7');
    emit('audio-level', 1.0);
    expect(meter()).toHaveAttribute('aria-valuenow', '0.91');
    emit('status-changed', 'processing');
    expect(screen.queryByRole('meter')).toBeNull();
    emit('status-changed', 'recording');
    expect(meter()).toHaveAttribute('aria-valuenow', '0');
  });

  it('counts the recording seconds from 0:00', async () => {
    await mainView();
    useFakeTimers();
    emit('status-changed', 'recording');
    expect(screen.getByText('0:00')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(59_000));
    expect(screen.getByText('0:59')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1_000));
    expect(screen.getByText('1:00')).toBeInTheDocument();
    emit('status-changed', 'processing');
    emit('status-changed', 'recording');
    expect(screen.getByText('0:00')).toBeInTheDocument();
  });
});

describe('the Record tab', () => {
  const totals = (words: number, processing_ms: number, entries: number): ServiceReply => ({
    success: true,
    data: { totals: { words, processing_ms, entries }, buckets: [], bucket_type: 'month' },
  });

  const savedChip = () => screen.queryByText((_, element) => element?.tagName === 'P' && / saved · /.test(element.textContent ?? ''));

  it.each([
    [totals(30, 5000, 2), '⚡ 40s saved · 30 words spoken'],
    [totals(30, 5000, 1), null],
    [totals(16, 5000, 4), null],
    [totals(3000, 60_000, 9), '⚡ 1h 14m saved · 3,000 words spoken'],
  ])('year totals chip %#', async (reply, chip) => {
    await mainView({ totals: reply });
    if (chip) expect(savedChip()).toHaveTextContent(chip);
    else expect(savedChip()).toBeNull();
    emit('status-changed', 'recording');
    expect(savedChip()).toBeNull();
  });

  it.each([
    [2, 900, null],
    [10, 1000, '14s'],
    [80, 5000, '1m 55s'],
  ])('%s words in %s ms: you just saved %s', async (word_count, processing_ms, saved) => {
    await mainView();
    emit('transcript-ready', 'the words of this dictation');
    emit('transcript-stats', { word_count, processing_ms });
    const card = screen.getByRole('region', { name: 'Last result' });
    expect(card).toHaveTextContent('the words of this dictation');
    if (saved === null) {
      expect(screen.queryByText(/You just saved/)).toBeNull();
    } else {
      expect(screen.getByText(/You just saved/)).toHaveTextContent(`⚡ You just saved ${saved}`);
      expect(screen.getByText(/faster than typing this/)).toHaveTextContent(`Speaking is ${saved} faster than typing this`);
    }
  });

  it('copies with a confirmation, re-types, and closes the result', async () => {
    const user = await mainView();
    await vi.waitFor(() => expect(ipc.callsOf('get_history')).toHaveLength(1));
    emit('transcript-ready', 'Hello there.');
    await vi.waitFor(() => expect(ipc.callsOf('get_history')).toHaveLength(2));
    expect(screen.queryByRole('heading', { name: 'HOW TO USE' })).toBeNull();
    useFakeTimers();
    await user.click(screen.getByRole('button', { name: 'Copy' }));
    await act(async () => undefined);
    expect(screen.getByRole('button', { name: 'Copied!' })).toBeInTheDocument();
    expect(ipc.callsOf('copy_to_clipboard')[0].args).toEqual({ text: 'Hello there.' });
    act(() => vi.advanceTimersByTime(1799));
    expect(screen.getByRole('button', { name: 'Copied!' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('button', { name: 'Copy' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Re-type' }));
    expect(ipc.callsOf('reinject_text')[0].args).toEqual({ text: 'Hello there.' });
    await user.click(screen.getByRole('button', { name: 'Dismiss result' }));
    expect(screen.queryByRole('region', { name: 'Last result' })).toBeNull();
    expect(screen.getByRole('heading', { name: 'HOW TO USE' })).toBeInTheDocument();
  });

  it('keeps a failed copy as "Copy"', async () => {
    const user = await mainView();
    ipc.respond('copy_to_clipboard', () => {
      throw 'no clipboard';
    });
    emit('transcript-ready', 'Hello there.');
    await user.click(screen.getByRole('button', { name: 'Copy' }));
    await act(async () => undefined);
    expect(screen.queryByRole('button', { name: 'Copied!' })).toBeNull();
  });

  it('reads the year once for two Record choices within 300 s, again after a report or 300 s', async () => {
    const user = await mainView();
    const reads = () => service.requestsOf('GET /usage/stats').length;
    expect(service.requestsOf('GET /usage/stats')[0].query.get('period')).toBe('year');
    await user.click(screen.getByRole('button', { name: 'history' }));
    await user.click(screen.getByRole('button', { name: 'Record' }));
    await user.click(screen.getByRole('button', { name: 'Record' }));
    expect(reads()).toBe(1);

    emit('transcript-ready', 'one two');
    emit('transcript-stats', { word_count: 2, processing_ms: 300 });
    await vi.waitFor(() => expect(service.requestsOf('POST /usage')).toHaveLength(1));
    await user.click(screen.getByRole('button', { name: 'Record' }));
    await vi.waitFor(() => expect(reads()).toBe(2));

    const now = Date.now();
    vi.spyOn(Date, 'now').mockReturnValue(now + 299_000);
    await user.click(screen.getByRole('button', { name: 'Record' }));
    expect(reads()).toBe(2);
    vi.spyOn(Date, 'now').mockReturnValue(now + 301_000);
    await user.click(screen.getByRole('button', { name: 'Record' }));
    await vi.waitFor(() => expect(reads()).toBe(3));
  });

  it('starts no second read of the year while one is on its way', async () => {
    const year = deferred<ServiceReply>();
    const user = await mainView({ totals: () => year.promise });
    const reads = () => service.requestsOf('GET /usage/stats').length;
    await user.click(screen.getByRole('button', { name: 'history' }));
    await user.click(screen.getByRole('button', { name: 'Record' }));
    await user.click(screen.getByRole('button', { name: 'Record' }));
    expect(reads()).toBe(1);
    await act(async () => year.resolve(totals(30, 5000, 2)));
    await vi.waitFor(() => expect(savedChip()).toHaveTextContent('⚡ 40s saved · 30 words spoken'));
    await user.click(screen.getByRole('button', { name: 'Record' }));
    expect(reads()).toBe(1);
  });

  it('reports usage only with a session and a token', async () => {
    await mainView({ settings: { whisper_model: 'SmallEn', injection_mode: 'Clipboard' } });
    const session = localStorage.getItem('vl:session_uuid');
    emit('transcript-ready', 'Hé café');
    emit('transcript-stats', { word_count: 2, processing_ms: 350 });
    await vi.waitFor(() => expect(service.requestsOf('POST /usage')).toHaveLength(1));
    expect(JSON.stringify(service.requestsOf('POST /usage')[0].body)).toBe(
      JSON.stringify({
        session_uuid: session,
        word_count: 2,
        character_count: 7,
        processing_ms: 350,
        whisper_model: 'small',
        injection_mode: 'clipboard',
        language: 'auto',
        enhancement_used: false,
      }),
    );
    localStorage.removeItem('vl:session_uuid');
    emit('transcript-stats', { word_count: 2, processing_ms: 350 });
    await act(async () => undefined);
    expect(service.requestsOf('POST /usage')).toHaveLength(1);
  });

  it('narrow: the record button is push-to-talk, even without a loaded model', async () => {
    const user = await mainView({ model: 'pending' });
    const button = screen.getByRole('button', { name: 'Microphone' });
    await user.pointer({ keys: '[MouseLeft>]', target: button });
    await vi.waitFor(() => expect(starts()).toBe(1));
    await user.pointer({ keys: '[/MouseLeft]', target: button });
    await vi.waitFor(() => expect(stops()).toBe(1));
    expect(screen.getByRole('heading', { name: 'HOW TO USE' }).parentElement).toHaveTextContent(
      'Tap & HoldPress and hold the mic button to start recording.',
    );
    emit('status-changed', 'processing');
    expect(button).toBeDisabled();
  });

  it('wide: the record button does nothing; the hint and the guide name the hotkey', async () => {
    const user = await mainView({ settings: { hotkey: 'Alt+R' } }, false);
    await user.click(screen.getByRole('button', { name: 'Microphone' }));
    expect(starts()).toBe(0);
    expect(screen.getByText(/to record/)).toHaveTextContent('Hold Alt+R to record');
    const guide = screen.getByRole('heading', { name: 'HOW TO USE' }).parentElement;
    expect(guide).toHaveTextContent('Press and hold Alt+R anywhere on your desktop to start recording.');
    expect(guide).toHaveTextContent('Release to type');
  });
});
