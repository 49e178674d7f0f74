import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';

import type { Settings } from '../bridge';
import { PageContext } from '../shared/PageContext';
import { installFakeIpc, type FakeIpc } from '../testing/fakeIpc';
import { installPageStyles, shownText } from '../testing/pageStyles';
import { defaultSettings, fakePage, renderWithPage } from '../testing/page';
import { SettingsPanel } from './SettingsPanel';

// The native commands and the account client's calls, in one log in the order they were made.
const account = vi.hoisted(() => ({
  log: [] as string[],
  agentSettings: vi.fn(),
  updateSettings: vi.fn(),
  updateConfig: vi.fn(),
}));

vi.mock('../account', async (importOriginal) => {
  const original = await importOriginal<typeof import('../account')>();
  return {
    ...original,
    updateConfig: account.updateConfig,
    agentApi: { ...original.agentApi, getSettings: account.agentSettings, updateSettings: account.updateSettings },
  };
});

let ipc: FakeIpc;

beforeEach(() => {
  ipc = installFakeIpc();
  vi.clearAllMocks();
  account.log.length = 0;
  const invoke = ipc.invoke.bind(ipc);
  ipc.invoke = (cmd, args) => {
    account.log.push(cmd);
    return invoke(cmd, args);
  };
  account.agentSettings.mockImplementation(async () => ({ success: true, data: { hotkey: null } }));
  account.updateSettings.mockImplementation(async (hotkey: string | null) => {
    account.log.push(`PUT /agent/settings ${JSON.stringify(hotkey)}`);
    return { success: true };
  });
  account.updateConfig.mockImplementation(async () => {
    account.log.push('PUT /config');
    return { success: true };
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.__VOXALUNE_IPC__;
});

function renderPanel(settings: Settings = defaultSettings, changes: Parameters<typeof fakePage>[0] = {}) {
  return renderWithPage(<SettingsPanel />, fakePage({ settings, ...changes }));
}

const dictationBox = () => within(screen.getByRole('group', { name: 'Voice Dictation' })).getByRole('button');
const agentBox = () => within(screen.getByRole('group', { name: 'My Agent' })).getByRole('button');

describe('sub-tabs', () => {
  it('lists five sub-tabs, opens on Controls and shows the save under Controls and Mode only', async () => {
    const user = userEvent.setup();
    renderPanel();
    expect(screen.getAllByRole('tab').map((tab) => tab.textContent)).toEqual(['Controls', 'Mode', 'My Agent', 'Help', 'About']);
    expect(screen.getByRole('tab', { name: 'Controls' })).toHaveAttribute('aria-selected', 'true');

    for (const [name, footer] of [
      ['Mode', true],
      ['My Agent', false],
      ['Help', false],
      ['About', false],
      ['Controls', true],
    ] as const) {
      await user.click(screen.getByRole('tab', { name }));
      expect(screen.getByRole('tab', { name })).toHaveAttribute('aria-selected', 'true');
      expect(screen.queryByRole('button', { name: 'Save Settings' }) !== null).toBe(footer);
    }
  });
});

describe('headings', () => {
  it.each([
    ['Controls', 'Hotkeys'],
    ['Controls', 'Recording Mode'],
    ['Controls', 'Text Output'],
    ['Mode', 'Voice Quality'],
  ])('%s shows "%s" as it is written', async (tab, heading) => {
    onTestFinished(installPageStyles());
    const user = userEvent.setup();
    renderPanel();
    await user.click(screen.getByRole('tab', { name: tab }));
    expect(shownText(screen.getByRole('heading', { name: heading }))).toBe(heading);
  });
});

describe('Controls', () => {
  it('captures a combo in fixed modifier order and keeps listening on modifiers alone', async () => {
    const user = userEvent.setup();
    renderPanel();
    expect(dictationBox()).toHaveTextContent('Ctrl+Shift+SpaceClick to change');

    await user.click(dictationBox());
    expect(dictationBox()).toHaveTextContent('Press your combo…Listening…');
    await user.keyboard('{Shift>}{Control>}');
    expect(dictationBox()).toHaveTextContent('Press your combo…');
    await user.keyboard('k{/Control}{/Shift}');
    expect(dictationBox()).toHaveTextContent('Ctrl+Shift+KClick to change');

    // Not listening any more: keys do nothing.
    await user.keyboard('{Escape}');
    expect(dictationBox()).toHaveTextContent('Ctrl+Shift+K');
    // Escape is a hotkey like any other while listening.
    await user.click(dictationBox());
    await user.keyboard('{Escape}');
    expect(dictationBox()).toHaveTextContent('EscapeClick to change');
  });

  describe.each([
    { box: 'the dictation box', find: dictationBox, before: 'Ctrl+Shift+Space' },
    { box: 'the agent box', find: agentBox, before: 'Not set' },
  ])('$box', ({ find, before }) => {
    it.each(['{Enter}', ' ', 'a', '{F5}'])('does nothing on %s while not listening', async (keys) => {
      const user = userEvent.setup();
      renderPanel();
      await waitFor(() => expect(account.agentSettings).toHaveBeenCalled());
      find().focus();
      await user.keyboard(keys);
      expect(find()).toHaveTextContent(`${before}Click to change`);
      // Nothing was captured: the save sends the hotkeys as they were.
      await user.click(screen.getByRole('button', { name: 'Save Settings' }));
      await screen.findByRole('button', { name: '✓ Saved!' });
      expect(ipc.callsOf('update_hotkey')).toHaveLength(0);
      expect(ipc.callsOf('update_agent_hotkey')[0].args).toEqual({ newHotkey: null });
    });

    it('keeps listening when the focus leaves, and takes the next key once the focus is back', async () => {
      const user = userEvent.setup();
      renderPanel();
      await user.click(find());
      expect(find()).toHaveTextContent('Press your combo…Listening…');
      // A click beside the box takes the focus away (a Tab would be captured as the hotkey).
      await user.click(screen.getByRole('heading', { name: 'Hotkeys' }));
      expect(find()).not.toHaveFocus();
      expect(find()).toHaveTextContent('Press your combo…Listening…');
      for (let i = 0; i < 20 && document.activeElement !== find(); i++) await user.tab();
      expect(find()).toHaveFocus();
      await user.keyboard('k');
      expect(find()).toHaveTextContent('KClick to change');
    });
  });

  it.each([
    { name: 'the hotkey from the service', reply: async () => ({ success: true, data: { hotkey: 'Alt+F9' } }), registered: 'Ctrl+Alt+A', shown: 'Alt+F9' },
    { name: 'none from the service', reply: async () => ({ success: true, data: { hotkey: null } }), registered: 'Ctrl+Alt+A', shown: 'Not set' },
    // A save must not remove the agent hotkey only because the service could not be read.
    { name: 'the registered one when the service fails', reply: async () => Promise.reject(new TypeError('Failed to fetch')), registered: 'Ctrl+Alt+A', shown: 'Ctrl+Alt+A' },
    { name: '"Not set" when the service fails and none is registered', reply: async () => ({ success: false, message: 'Server error' }), registered: null, shown: 'Not set' },
  ])('the agent box shows $name', async ({ reply, registered, shown }) => {
    account.agentSettings.mockImplementation(reply);
    const user = userEvent.setup();
    renderPanel({ ...defaultSettings, agent_hotkey: registered });
    await waitFor(() => expect(agentBox()).toHaveTextContent(`${shown}Click to change`));
    await user.click(screen.getByRole('button', { name: 'Save Settings' }));
    await screen.findByRole('button', { name: '✓ Saved!' });
    expect(ipc.callsOf('update_agent_hotkey')[0].args).toEqual({ newHotkey: shown === 'Not set' ? null : shown });
  });

  it('words the hotkey lines by recording mode and edits only the form', async () => {
    const user = userEvent.setup();
    const { page } = renderPanel();
    expect(screen.getByText('Hold to record, release to transcribe at your cursor')).toBeInTheDocument();
    expect(screen.getByText('Hold to record, release to send through your AI agent')).toBeInTheDocument();
    expect(screen.getByText('Recommended: Ctrl+Shift+Space or Alt+` — avoid OS-reserved combos.')).toBeInTheDocument();

    await user.click(screen.getByRole('radio', { name: 'Press to Toggle' }));
    expect(screen.getByText('Press once to start recording, press again to stop')).toBeInTheDocument();
    expect(screen.getByText('Press once to start recording, press again to send through your AI agent')).toBeInTheDocument();
    expect(screen.getByRole('radio', { name: 'Press to Toggle' })).toBeChecked();

    await user.click(screen.getByRole('radio', { name: 'Direct Paste' }));
    expect(screen.getByRole('radio', { name: 'Direct Paste' })).toHaveAccessibleDescription(
      'Copies to clipboard and pastes automatically via Ctrl+V — fastest for long text, works everywhere.',
    );
    await user.click(screen.getByRole('switch', { name: 'Sound Feedback' }));
    expect(screen.getByRole('switch', { name: 'Sound Feedback' })).not.toBeChecked();
    expect(page.setSettings).not.toHaveBeenCalled();
    expect(account.log.filter((call) => call !== 'get_app_models')).toEqual([]);
  });

  it('follows the current settings when they change', () => {
    const { rerender } = renderPanel();
    const changed = fakePage({ settings: { ...defaultSettings, hotkey: 'Alt+`', recording_mode: 'Toggle' } });
    rerender(
      <PageContext.Provider value={changed}>
        <SettingsPanel />
      </PageContext.Provider>,
    );
    expect(dictationBox()).toHaveTextContent('Alt+`');
    expect(screen.getByRole('radio', { name: 'Press to Toggle' })).toBeChecked();
  });

  it('uses Mac naming from the user agent', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)');
    const user = userEvent.setup();
    renderPanel();
    expect(screen.getByText('Recommended: Ctrl+Shift+Space or Cmd+Option+Space — avoid OS-reserved combos.')).toBeInTheDocument();
    await user.click(agentBox());
    await user.keyboard('{Alt>}{Meta>}j{/Meta}{/Alt}');
    expect(agentBox()).toHaveTextContent('Option+Cmd+J');
  });
});

const TEN_KEYS = ['whisper_model', 'llm_enabled', 'llm_model', 'llm_behavior', 'injection_mode', 'language', 'tone', 'sound_enabled', 'hotkey', 'ai_prompt'];
const commands = () => account.log.filter((call) => !call.startsWith('plugin:') && call !== 'get_app_models');
// Lets a save that was started run to its end.
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

type User = ReturnType<typeof userEvent.setup>;
const newHotkey = async (user: User) => {
  await user.click(dictationBox());
  await user.keyboard('{Control>}{Alt>}k{/Alt}{/Control}');
};
const deepModel = async (user: User) => {
  await user.click(screen.getByRole('tab', { name: 'Mode' }));
  await user.click(screen.getByRole('radio', { name: 'Deep' }));
};

describe('Save Settings', () => {
  it.each([
    { name: 'nothing changed', edit: async () => undefined, calls: ['save_settings', 'PUT /config', 'PUT /agent/settings null', 'update_agent_hotkey'] },
    { name: 'a new dictation hotkey', edit: newHotkey, calls: ['save_settings', 'update_hotkey', 'PUT /config', 'PUT /agent/settings null', 'update_agent_hotkey'] },
    { name: 'a new speech model', edit: deepModel, calls: ['save_settings', 'PUT /config', 'load_model', 'PUT /agent/settings null', 'update_agent_hotkey'] },
  ])('$name: the calls in order, then the confirmation', async ({ edit, calls }) => {
    const user = userEvent.setup();
    const { page } = renderPanel();
    await edit(user);
    await user.click(screen.getByRole('button', { name: 'Save Settings' }));
    expect(await screen.findByRole('button', { name: '✓ Saved!' })).toBeInTheDocument();
    expect(commands()).toEqual(calls);

    const form = ipc.callsOf('save_settings')[0].args.newSettings as Settings;
    expect(Object.keys(account.updateConfig.mock.calls[0][0]).sort()).toEqual([...TEN_KEYS].sort());
    expect(account.updateConfig.mock.calls[0][0]).toMatchObject({ hotkey: form.hotkey, whisper_model: form.whisper_model });
    expect(ipc.callsOf('update_agent_hotkey')[0].args).toEqual({ newHotkey: null });
    expect(page.setSettings).toHaveBeenCalledWith(form);
    if (calls.includes('update_hotkey')) {
      expect(ipc.callsOf('update_hotkey')[0].args).toEqual({ newHotkey: 'Ctrl+Alt+K', oldHotkey: 'Ctrl+Shift+Space' });
    }
    if (calls.includes('load_model')) {
      expect(form.whisper_model).toBe('LargeV3');
      expect(vi.mocked(page.setSpeechModelLoaded).mock.calls).toEqual([[false], [true]]);
    }
  });

  it('sends the agent hotkey captured in the form to the service and the native side', async () => {
    const user = userEvent.setup();
    const { page } = renderPanel();
    await user.click(agentBox());
    await user.keyboard('{Alt>}{F9}{/Alt}');
    await user.click(screen.getByRole('button', { name: 'Save Settings' }));
    await screen.findByRole('button', { name: '✓ Saved!' });
    expect(account.updateSettings).toHaveBeenCalledWith('Alt+F9');
    expect(ipc.callsOf('update_agent_hotkey')[0].args).toEqual({ newHotkey: 'Alt+F9' });
    // The page's copy then names the agent hotkey that is registered, so the next save keeps it.
    expect(page.setSettings).toHaveBeenLastCalledWith({ ...defaultSettings, agent_hotkey: 'Alt+F9' });
  });

  const failing = (cmd: string) => () =>
    ipc.respond(cmd, () => {
      throw new Error(`${cmd} failed`);
    });
  const afterHotkey = ['save_settings', 'update_hotkey', 'PUT /config', 'PUT /agent/settings null', 'update_agent_hotkey'];
  it.each([
    { name: 'save_settings fails', fail: failing('save_settings'), calls: ['save_settings'], settingsChanged: false },
    // The refused hotkey is taken back out of the stored settings.
    { name: 'update_hotkey is refused', fail: failing('update_hotkey'), calls: ['save_settings', 'update_hotkey', 'save_settings'], settingsChanged: false },
    { name: 'update_agent_hotkey fails', fail: failing('update_agent_hotkey'), calls: afterHotkey, settingsChanged: true },
    {
      name: 'the service refuses the agent hotkey',
      fail: () => account.updateSettings.mockImplementation(async () => ({ success: false, message: 'Server error' })),
      calls: afterHotkey.filter((call) => !call.startsWith('PUT /agent')),
      settingsChanged: true,
    },
  ])('$name: no confirmation and the form keeps its edits', async ({ fail, calls, settingsChanged }) => {
    fail();
    const user = userEvent.setup();
    const { page } = renderPanel();
    await newHotkey(user);
    await user.click(screen.getByRole('button', { name: 'Save Settings' }));
    await waitFor(() => expect(commands()).toEqual(calls));
    await settle();
    expect(screen.getByRole('button', { name: 'Save Settings' })).toBeInTheDocument();
    expect(dictationBox()).toHaveTextContent('Ctrl+Alt+K');
    expect(page.setError).not.toHaveBeenCalled();
    expect(vi.mocked(page.setSettings).mock.calls.length > 0).toBe(settingsChanged);
    if (calls[2] === 'save_settings') expect(ipc.callsOf('save_settings')[1].args.newSettings).toEqual(defaultSettings);
  });

  it('goes on after a failed model load with the loaded flag off and "Needs setup" shown', async () => {
    ipc.respond('load_model', () => {
      throw new Error('Model not downloaded yet: ggml-large-v3.bin');
    });
    const user = userEvent.setup();
    const { page } = renderPanel(defaultSettings, { speechModelLoaded: false });
    await deepModel(user);
    await user.click(screen.getByRole('button', { name: 'Save Settings' }));
    expect(await screen.findByRole('button', { name: '✓ Saved!' })).toBeInTheDocument();
    expect(vi.mocked(page.setSpeechModelLoaded).mock.calls).toEqual([[false]]);
    expect(screen.getByText('Needs setup')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Set up Deep' })).toBeInTheDocument();
  });

  it('shows "✓ Saved!" for 1800 ms', async () => {
    vi.useFakeTimers();
    // Testing Library drains its updates with a timer of its own, advanced only through `jest`.
    vi.stubGlobal('jest', { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    renderPanel();
    await user.click(screen.getByRole('button', { name: 'Save Settings' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole('button', { name: '✓ Saved!' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1799));
    expect(screen.getByRole('button', { name: '✓ Saved!' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('button', { name: 'Save Settings' })).toBeInTheDocument();
  });
});

describe('Mode', () => {
  const openMode = async (changes: Parameters<typeof fakePage>[0] = {}, settings: Settings = defaultSettings) => {
    const user = userEvent.setup();
    const result = renderPanel(settings, changes);
    await user.click(screen.getByRole('tab', { name: 'Mode' }));
    return { user, ...result };
  };
  const tierNames = () => screen.getAllByRole('radio').map((radio) => radio.getAttribute('aria-label'));

  it.each([
    { name: 'a failed catalogue offers every tier', reply: () => Promise.reject(new Error('offline')), tiers: ['Swift', 'Crisp', 'Clear', 'Bright', 'Sharp', 'Deep'] },
    { name: 'an empty catalogue offers every tier', reply: () => ({ llm: [], whisper: [] }), tiers: ['Swift', 'Crisp', 'Clear', 'Bright', 'Sharp', 'Deep'] },
    { name: 'the catalogue picks the tiers', reply: () => ({ llm: [], whisper: ['BaseEn', 'LargeV3', 'TinyEn'] }), tiers: ['Swift', 'Crisp', 'Deep'] },
  ])('$name', async ({ reply, tiers }) => {
    ipc.respond('get_app_models', reply);
    await openMode();
    await waitFor(() => expect(tierNames()).toEqual(tiers));
    expect(ipc.callsOf('get_app_models')).toHaveLength(1);
  });

  it('names the current tier in the badge, "Crisp" for an unknown model, also when it is not offered', async () => {
    ipc.respond('get_app_models', () => ({ llm: [], whisper: ['TinyEn'] }));
    await openMode({}, { ...defaultSettings, whisper_model: 'HugeV9' as Settings['whisper_model'] });
    await waitFor(() => expect(tierNames()).toEqual(['Swift']));
    expect(screen.getByText('Voice Quality').parentElement?.parentElement).toHaveTextContent('Crisp');
    expect(screen.getByRole('radio', { name: 'Swift' })).not.toBeChecked();
  });

  it('shows "✓ Ready" on the current tier when the model is loaded', async () => {
    await openMode({ speechModelLoaded: true });
    expect(screen.getByRole('radio', { name: 'Crisp' })).toBeChecked();
    expect(screen.getByText('✓ Ready')).toBeInTheDocument();
    expect(screen.getByText('Fast and accurate for conversations, messages and everyday dictation. Your words, clean and direct.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /^Set up/ })).toBeNull();
  });

  it('offers the set-up of the current tier without choosing it again, then shows its progress', async () => {
    const { user, page, rerender } = await openMode({ speechModelLoaded: false });
    await user.click(screen.getByRole('radio', { name: 'Sharp' }));
    await user.click(screen.getByRole('button', { name: 'Set up Sharp' }));
    expect(page.runSetup).toHaveBeenCalledExactlyOnceWith('LargeV3Turbo');
    expect(screen.getByRole('radio', { name: 'Sharp' })).toBeChecked();

    // The set-up under way: first its progress alone, then with the model it stored.
    const during = (changes: Partial<typeof page>) =>
      rerender(
        <PageContext.Provider value={{ ...page, ...changes }}>
          <SettingsPanel />
        </PageContext.Provider>,
      );
    during({ downloadProgress: 0 });
    expect(screen.getByRole('progressbar', { name: 'Setting up Sharp…' })).toHaveAttribute('aria-valuenow', '0');
    during({ downloadProgress: 37, settings: { ...page.settings, whisper_model: 'LargeV3Turbo' } });
    expect(screen.getByRole('radio', { name: 'Sharp' })).toBeChecked();
    expect(screen.getByRole('progressbar', { name: 'Setting up Sharp…' })).toHaveAttribute('aria-valuenow', '37');
    expect(screen.getByText('37%')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /^Set up/ })).toBeNull();
    expect(page.runSetup).toHaveBeenCalledTimes(1);
  });

  it('shows the set-up progress with its label in place of the button', async () => {
    await openMode({ speechModelLoaded: false, downloadProgress: 41.6 });
    expect(screen.getByText('Needs setup')).toBeInTheDocument();
    expect(screen.getByRole('progressbar', { name: 'Setting up Crisp…' })).toHaveAttribute('aria-valuenow', '42');
    expect(screen.getByText('42%')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Set up Crisp' })).toBeNull();
  });
});
