import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { WhisperModel } from '../bridge';
import { installFakeIpc, type FakeIpc } from '../testing/fakeIpc';
import { defaultSettings, fakePage, renderWithPage } from '../testing/page';
import { SetupScreen } from './SetupScreen';
import { SETUP_TIPS } from './setupTiers';

let ipc: FakeIpc;

beforeEach(() => {
  ipc = installFakeIpc();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__VOXALUNE_IPC__;
});

const renderSetup = (model: string = 'BaseEn', downloadProgress: number | null = null) =>
  renderWithPage(<SetupScreen />, fakePage({ settings: { ...defaultSettings, whisper_model: model as WhisperModel }, downloadProgress, speechModelLoaded: false }));

describe('choosing', () => {
  it('lists the tiers with the "Great start" badge and sets up the selected one', async () => {
    const user = userEvent.setup();
    const { page } = renderSetup('BaseEn');
    expect(screen.getByRole('heading', { name: 'Welcome to Voxalune' })).toBeInTheDocument();
    expect(screen.getByText('Choose your voice quality. One-time setup — runs 100% offline, nothing leaves your device.')).toBeInTheDocument();
    expect(screen.getAllByRole('radio').map((radio) => radio.getAttribute('aria-label'))).toEqual(['Swift', 'Crisp', 'Clear', 'Bright', 'Sharp', 'Deep']);
    expect(screen.getByRole('radio', { name: 'Crisp' })).toBeChecked();
    expect(screen.getByRole('radio', { name: 'Crisp' }).closest('label')).toHaveTextContent('CrispGreat startReliable for everyday use.75 MBAny device');
    expect(screen.getAllByText('Great start')).toHaveLength(1);

    // Choosing only changes the page's copy of the model.
    await user.click(screen.getByRole('radio', { name: 'Deep' }));
    expect(page.setSettings).toHaveBeenCalledWith({ ...defaultSettings, whisper_model: 'LargeV3' });
    await user.click(screen.getByRole('button', { name: 'Set Up Crisp' }));
    expect(page.runSetup).toHaveBeenCalledWith('BaseEn');
  });

  it.each([
    { name: 'the selected tier', model: 'LargeV3', offered: null, button: 'Set Up Deep' },
    { name: 'the second tier when none is selected', model: 'HugeV9', offered: null, button: 'Set Up Crisp' },
    { name: 'the second offered tier', model: 'HugeV9', offered: ['SmallEn', 'TinyEn', 'LargeV3'], button: 'Set Up Clear' },
    { name: 'the only offered tier', model: 'BaseEn', offered: ['MediumEn'], button: 'Set Up Bright' },
    { name: 'from every tier when the catalogue names none of them', model: 'LargeV3', offered: ['HugeV9'], button: 'Set Up Deep' },
  ])('sets up $name', async ({ model, offered, button }) => {
    if (offered) ipc.respond('get_app_models', () => ({ llm: [], whisper: offered }));
    renderSetup(model);
    // The catalogue's answer taken in.
    await waitFor(() => expect(ipc.callsOf('get_app_models')).toHaveLength(1));
    await act(async () => undefined);
    expect(screen.getByRole('button', { name: button })).toBeInTheDocument();
    expect(screen.getAllByRole('radio')).toHaveLength(offered && !offered.includes('HugeV9') ? offered.length : 6);
  });
});

describe('a failed set-up', () => {
  it.each([
    ['BaseEn', 'Crisp', 'ggml-base.en.bin'],
    ['LargeV3Turbo', 'Sharp', 'ggml-large-v3-turbo.bin'],
    ['LargeV3', 'Deep', 'ggml-large-v3.bin'],
  ])('with %s chosen names the %s button and the file %s', async (model, name, file) => {
    const user = userEvent.setup();
    const runSetup = vi.fn(async () => 'HTTP status 404 Not Found for url (https://hub.example/model.bin)');
    renderWithPage(<SetupScreen />, fakePage({ settings: { ...defaultSettings, whisper_model: model as WhisperModel }, speechModelLoaded: false, runSetup }));
    expect(screen.queryByRole('alert')).toBeNull();
    await user.click(screen.getByRole('button', { name: `Set Up ${name}` }));
    const failure = await screen.findByRole('alert');
    expect(failure).toHaveTextContent('The set-up did not work: HTTP status 404 Not Found for url (https://hub.example/model.bin)');
    expect(failure).toHaveTextContent(`Press “Set Up ${name}” to try again. Or place the model file ${file} in the models folder`);
    expect(failure).toHaveTextContent(`by hand and press “Set Up ${name}”, which then uses it.`);

    // The next attempt starts without the old failure.
    runSetup.mockImplementation(() => new Promise(() => undefined));
    await user.click(screen.getByRole('button', { name: `Set Up ${name}` }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('setting up', () => {
  it.each([
    [0, 'Warming up your profile…', '0%'],
    [14.9, 'Warming up your profile…', '15%'],
    [15, 'Building your voice engine…', '15%'],
    [64.99, 'Configuring for your device…', '65%'],
    [85, 'Finishing up…', '85%'],
    [97.9, 'Finishing up…', '98%'],
    [98, 'Ready in a moment…', '98%'],
  ])('at %s %% says "%s"', (progress, message, percent) => {
    renderSetup('LargeV3', progress);
    expect(screen.getByRole('heading', { name: 'Setting up Deep' })).toBeInTheDocument();
    expect(screen.getByText("This only happens once — you're all set after this.")).toBeInTheDocument();
    expect(screen.getByRole('progressbar', { name: message })).toBeInTheDocument();
    expect(screen.getByText(percent)).toBeInTheDocument();
    expect(screen.queryByRole('radio')).toBeNull();
    expect(screen.queryByRole('button', { name: /^Set Up/ })).toBeNull();
  });
});

describe('tips', () => {
  it('fade out every 3500 ms and show the next tip 350 ms later, round the six', () => {
    vi.useFakeTimers();
    const { unmount } = renderSetup();
    const card = () => screen.getByRole('complementary');
    const headline = () => within(card()).getByRole('strong');
    expect(card()).toHaveTextContent(SETUP_TIPS[0].headline + SETUP_TIPS[0].body);

    act(() => vi.advanceTimersByTime(3499));
    expect(card()).toHaveAttribute('data-fading', 'false');
    act(() => vi.advanceTimersByTime(1));
    expect(card()).toHaveAttribute('data-fading', 'true');
    expect(headline()).toHaveTextContent(SETUP_TIPS[0].headline);
    act(() => vi.advanceTimersByTime(349));
    expect(headline()).toHaveTextContent(SETUP_TIPS[0].headline);
    act(() => vi.advanceTimersByTime(1));
    expect(headline()).toHaveTextContent(SETUP_TIPS[1].headline);
    expect(card()).toHaveAttribute('data-fading', 'false');

    for (let i = 2; i <= 6; i++) act(() => vi.advanceTimersByTime(3500));
    expect(headline()).toHaveTextContent(SETUP_TIPS[0].headline);
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
