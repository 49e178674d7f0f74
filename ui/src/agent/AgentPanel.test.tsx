import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { agentApi, WEBSITE_URL, type AgentProfile } from '../account';
import { installFakeIpc, type FakeIpc } from '../testing/fakeIpc';
import { installFakeSecrets } from '../testing/secrets';
import { AgentPanel } from './AgentPanel';

let ipc: FakeIpc;
let secrets: Map<string, string>;

const profile = (id: number, name: string, instruction = `Instruction of ${name}`): AgentProfile => ({ id, name, instruction, sort_order: id });

function serveProfiles(...lists: AgentProfile[][]) {
  const list = vi.spyOn(agentApi, 'listProfiles');
  for (const profiles of lists) list.mockResolvedValueOnce({ success: true, data: { profiles } });
  list.mockResolvedValue({ success: true, data: { profiles: lists.at(-1) ?? [] } });
  return list;
}

async function renderPanel() {
  const user = userEvent.setup();
  render(<AgentPanel />);
  await waitFor(() => expect(screen.queryByText('Loading…')).not.toBeInTheDocument());
  return user;
}

beforeEach(() => {
  ipc = installFakeIpc();
  secrets = installFakeSecrets(ipc);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('credentials', () => {
  it.each([
    { endpoint: 'https://api.example.test/v1', key: 'sk-1', model: 'gpt-4o', line: 'Agent configured — hold your agent hotkey to activate' },
    { endpoint: 'https://api.example.test/v1', key: '   ', model: 'gpt-4o', line: 'Set your API credentials below to activate My Agent' },
    { endpoint: '', key: 'sk-1', model: 'gpt-4o', line: 'Set your API credentials below to activate My Agent' },
    { endpoint: 'https://api.example.test/v1', key: 'sk-1', model: ' ', line: 'Set your API credentials below to activate My Agent' },
  ])('the status line follows the fields as typed: $line', async ({ endpoint, key, model, line }) => {
    serveProfiles([]);
    const user = await renderPanel();
    for (const [label, value] of [
      ['Endpoint URL', endpoint],
      ['API Key', key],
      ['Model', model],
    ]) {
      if (value !== '') await user.type(screen.getByLabelText(label), value);
    }
    expect(screen.getByRole('status')).toHaveTextContent(line);
  });

  it('shows the stored values, the key hidden until Show', async () => {
    localStorage.setItem('vl:agent:endpoint', 'https://api.example.test/v1');
    localStorage.setItem('vl:agent:model', 'gpt-4o-mini');
    secrets.set('vl:agent:key', 'sk-stored');
    serveProfiles([]);
    const user = await renderPanel();
    const key = screen.getByLabelText('API Key');
    await waitFor(() => expect(key).toHaveValue('sk-stored'));
    expect(key).toHaveAttribute('type', 'password');
    expect(screen.getByLabelText('Endpoint URL')).toHaveValue('https://api.example.test/v1');
    expect(screen.getByLabelText('Model')).toHaveValue('gpt-4o-mini');
    expect(screen.getByRole('status')).toHaveTextContent('Agent configured');
    await user.click(screen.getByRole('button', { name: 'Show' }));
    expect(key).toHaveAttribute('type', 'text');
    await user.click(screen.getByRole('button', { name: 'Hide' }));
    expect(key).toHaveAttribute('type', 'password');
  });

  it('saves the trimmed values, the key only in the secret store, and confirms for 1800 ms', async () => {
    serveProfiles([]);
    const user = userEvent.setup();
    render(<AgentPanel />);
    await user.type(screen.getByLabelText('Endpoint URL'), '  https://api.example.test/v1 ');
    await user.type(screen.getByLabelText('API Key'), ' sk-secret ');
    await user.type(screen.getByLabelText('Model'), ' gpt-4o ');
    // Timers are faked for the confirmation only (user-event's own waits stall under them).
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole('button', { name: 'Save Credentials' }));
    await act(async () => undefined);
    expect(screen.getByRole('button', { name: '✓ Credentials saved' })).toBeInTheDocument();
    expect(localStorage.getItem('vl:agent:endpoint')).toBe('https://api.example.test/v1');
    expect(localStorage.getItem('vl:agent:model')).toBe('gpt-4o');
    expect(secrets.get('vl:agent:key')).toBe('sk-secret');
    expect(JSON.stringify({ ...localStorage })).not.toContain('sk-secret');
    act(() => vi.advanceTimersByTime(1799));
    expect(screen.getByRole('button', { name: '✓ Credentials saved' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('button', { name: 'Save Credentials' })).toBeInTheDocument();
  });

  it('an emptied key is removed from the secret store', async () => {
    secrets.set('vl:agent:key', 'sk-old');
    serveProfiles([]);
    const user = await renderPanel();
    await waitFor(() => expect(screen.getByLabelText('API Key')).toHaveValue('sk-old'));
    await user.clear(screen.getByLabelText('API Key'));
    await user.click(screen.getByRole('button', { name: 'Save Credentials' }));
    await waitFor(() => expect(secrets.has('vl:agent:key')).toBe(false));
  });

  it('a secret store that refuses the key is not reported as saved', async () => {
    ipc.respond('plugin:secrets|set', () => {
      throw 'The secret service is not available';
    });
    serveProfiles([]);
    const user = await renderPanel();
    await user.type(screen.getByLabelText('API Key'), 'sk-1');
    await user.click(screen.getByRole('button', { name: 'Save Credentials' }));
    expect(await screen.findByRole('alert')).toHaveTextContent("The API key could not be stored in the desktop's secret store.");
    expect(screen.queryByRole('button', { name: '✓ Credentials saved' })).not.toBeInTheDocument();
  });

  it('the guide link opens the setup guide in the browser', async () => {
    serveProfiles([]);
    const user = await renderPanel();
    await user.click(screen.getByRole('link', { name: 'New to My Agent? Read the setup guide' }));
    expect(ipc.callsOf('plugin:opener|open_url')).toEqual([
      { cmd: 'plugin:opener|open_url', args: { url: `${WEBSITE_URL}/blog/dictate-to-ai-by-voice` } },
    ]);
  });
});

describe('profiles', () => {
  it('shows "Loading…", then the empty state', async () => {
    serveProfiles([]);
    render(<AgentPanel />);
    expect(screen.getByText('Loading…')).toBeInTheDocument();
    expect(await screen.findByText('No profiles yet')).toBeInTheDocument();
    expect(screen.getByText('Create your first profile to shape how your agent responds')).toBeInTheDocument();
  });

  it('a failed first read shows the empty list', async () => {
    vi.spyOn(agentApi, 'listProfiles').mockRejectedValue(new TypeError('Failed to fetch'));
    render(<AgentPanel />);
    expect(await screen.findByText('No profiles yet')).toBeInTheDocument();
  });

  it.each([
    { failure: 'a network failure', fail: (list: ReturnType<typeof serveProfiles>) => list.mockRejectedValue(new TypeError('Failed to fetch')) },
    { failure: 'a refusal', fail: (list: ReturnType<typeof serveProfiles>) => list.mockResolvedValue({ success: false, message: 'Server busy' }) },
  ])('a failed read after a delete empties a listed list: $failure', async ({ fail }) => {
    const list = serveProfiles([profile(1, 'Email'), profile(2, 'Ticket')]);
    vi.spyOn(agentApi, 'deleteProfile').mockResolvedValue({ success: true });
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    const user = await renderPanel();
    expect(screen.getByText('Instruction of Ticket')).toBeInTheDocument();
    fail(list);
    await user.click(screen.getByRole('button', { name: 'Del Email' }));
    expect(await screen.findByText('No profiles yet')).toBeInTheDocument();
    expect(screen.queryByText('Instruction of Ticket')).not.toBeInTheDocument();
    expect(list).toHaveBeenCalledTimes(2);
  });

  it('lists the profiles with the default badge on a default profile', async () => {
    serveProfiles([profile(1, 'Email'), profile(2, 'Default'), profile(3, 'Default AI Agent'), profile(4, 'defaults')]);
    await renderPanel();
    const rows = within(screen.getByRole('list', { name: 'Profiles' })).getAllByRole('listitem');
    expect(rows.map((row) => [within(row).getByText(/^Instruction of/).textContent, within(row).queryByText('default') !== null])).toEqual([
      ['Instruction of Email', false],
      ['Instruction of Default', true],
      ['Instruction of Default AI Agent', true],
      ['Instruction of defaults', false],
    ]);
  });

  it.each([
    { count: 19, newButton: true, limit: false },
    { count: 20, newButton: false, limit: true },
  ])('with $count profiles: "+ New" $newButton, the limit line $limit', async ({ count, newButton, limit }) => {
    serveProfiles(Array.from({ length: count }, (_, i) => profile(i + 1, `P${i + 1}`)));
    await renderPanel();
    expect(screen.queryByRole('button', { name: '+ New' }) !== null).toBe(newButton);
    expect(screen.queryByText('20 profile limit reached') !== null).toBe(limit);
  });

  it('opens an empty form with the name focused and the limits and placeholders', async () => {
    serveProfiles([]);
    const user = await renderPanel();
    await user.click(screen.getByRole('button', { name: '+ New' }));
    expect(screen.getByRole('heading', { name: 'New Profile' })).toBeInTheDocument();
    const name = screen.getByLabelText('Profile Name (trigger keyword)');
    const instruction = screen.getByLabelText('System Instruction');
    expect(name).toHaveFocus();
    expect(name).toHaveAttribute('maxlength', '50');
    expect(name).toHaveAttribute('placeholder', 'e.g. Email');
    expect(instruction).toHaveAttribute('maxlength', '5000');
    expect(instruction).toHaveAttribute('rows', '4');
    expect(instruction).toHaveAttribute(
      'placeholder',
      'Write the following as a professional email with a subject line, greeting, body and sign-off.',
    );
    expect(screen.queryByRole('button', { name: '+ New' })).not.toBeInTheDocument();
    expect(screen.queryByText('No profiles yet')).not.toBeInTheDocument();
  });

  it.each([
    { name: '   ', instruction: 'Write an email.' },
    { name: 'Email', instruction: '  \n ' },
  ])('refuses a blank name or instruction ($name/$instruction) without sending', async ({ name, instruction }) => {
    serveProfiles([]);
    const create = vi.spyOn(agentApi, 'createProfile');
    const user = await renderPanel();
    await user.click(screen.getByRole('button', { name: '+ New' }));
    await user.type(screen.getByLabelText('Profile Name (trigger keyword)'), name);
    await user.type(screen.getByLabelText('System Instruction'), instruction);
    await user.click(screen.getByRole('button', { name: 'Save Profile' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Name and instruction are required.');
    expect(create).not.toHaveBeenCalled();
  });

  it('creates a profile with the trimmed texts and the listed count as its order, then reloads', async () => {
    const list = serveProfiles([profile(1, 'Email'), profile(2, 'Ticket')], [profile(1, 'Email'), profile(2, 'Ticket'), profile(3, 'Tweet')]);
    const create = vi.spyOn(agentApi, 'createProfile').mockResolvedValue({ success: true, data: profile(3, 'Tweet') });
    const user = await renderPanel();
    await user.click(screen.getByRole('button', { name: '+ New' }));
    await user.type(screen.getByLabelText('Profile Name (trigger keyword)'), '  Tweet ');
    await user.type(screen.getByLabelText('System Instruction'), ' Write a tweet. ');
    await user.click(screen.getByRole('button', { name: 'Save Profile' }));
    expect(create).toHaveBeenCalledWith('Tweet', 'Write a tweet.', 2);
    expect(await screen.findByText('Instruction of Tweet')).toBeInTheDocument();
    expect(screen.queryByRole('form')).not.toBeInTheDocument();
    expect(list).toHaveBeenCalledTimes(2);
  });

  it('shows "Saving…" while the profile is sent', async () => {
    serveProfiles([]);
    let answer: (value: { success: boolean }) => void = () => undefined;
    vi.spyOn(agentApi, 'createProfile').mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const user = await renderPanel();
    await user.click(screen.getByRole('button', { name: '+ New' }));
    await user.type(screen.getByLabelText('Profile Name (trigger keyword)'), 'Email');
    await user.type(screen.getByLabelText('System Instruction'), 'Write an email.');
    await user.click(screen.getByRole('button', { name: 'Save Profile' }));
    expect(screen.getByRole('button', { name: 'Saving…' })).toBeDisabled();
    await act(async () => answer({ success: true }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Saving…' })).not.toBeInTheDocument());
  });

  it('edits a profile: the form is filled, the update goes to its id', async () => {
    serveProfiles([profile(7, 'Email', 'Old instruction')], [profile(7, 'Mail', 'New instruction')]);
    const update = vi.spyOn(agentApi, 'updateProfile').mockResolvedValue({ success: true });
    const user = await renderPanel();
    await user.click(screen.getByRole('button', { name: 'Edit Email' }));
    expect(screen.getByRole('heading', { name: 'Edit Profile' })).toBeInTheDocument();
    const name = screen.getByLabelText('Profile Name (trigger keyword)');
    expect(name).toHaveValue('Email');
    expect(screen.getByLabelText('System Instruction')).toHaveValue('Old instruction');
    await user.clear(name);
    await user.type(name, 'Mail ');
    await user.clear(screen.getByLabelText('System Instruction'));
    await user.type(screen.getByLabelText('System Instruction'), 'New instruction');
    await user.click(screen.getByRole('button', { name: 'Save Profile' }));
    expect(update).toHaveBeenCalledWith(7, { name: 'Mail', instruction: 'New instruction' });
    expect(await screen.findByText('New instruction')).toBeInTheDocument();
  });

  it.each([
    { editing: false, reply: { success: false, message: 'A profile with this name exists' }, error: 'A profile with this name exists' },
    { editing: false, reply: { success: false }, error: 'Failed to create profile.' },
    { editing: true, reply: { success: false }, error: 'Failed to update profile.' },
    { editing: true, reply: new TypeError('Failed to fetch'), error: 'Network error. Please try again.' },
    { editing: false, reply: new TypeError('Failed to fetch'), error: 'Network error. Please try again.' },
  ])('a failed save (editing $editing) reads "$error" and keeps the form', async ({ editing, reply, error }) => {
    serveProfiles([profile(1, 'Email')]);
    const call = vi.spyOn(agentApi, editing ? 'updateProfile' : 'createProfile');
    if (reply instanceof Error) call.mockRejectedValue(reply);
    else call.mockResolvedValue(reply);
    const user = await renderPanel();
    await user.click(screen.getByRole('button', { name: editing ? 'Edit Email' : '+ New' }));
    if (!editing) {
      await user.type(screen.getByLabelText('Profile Name (trigger keyword)'), 'Ticket');
      await user.type(screen.getByLabelText('System Instruction'), 'Write a ticket.');
    }
    await user.click(screen.getByRole('button', { name: 'Save Profile' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(error);
    expect(screen.getByRole('button', { name: 'Save Profile' })).toBeInTheDocument();
    // Cancel closes the form and clears the error line.
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    expect(screen.queryByLabelText('Profile Name (trigger keyword)')).not.toBeInTheDocument();
  });

  it('deletes only after the confirmation is accepted, then reloads', async () => {
    serveProfiles([profile(1, 'Email'), profile(2, 'Ticket')], [profile(2, 'Ticket')]);
    const del = vi.spyOn(agentApi, 'deleteProfile').mockResolvedValue({ success: false });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    const user = await renderPanel();
    await user.click(screen.getByRole('button', { name: 'Del Email' }));
    expect(confirm).toHaveBeenCalledWith('Delete this profile?');
    expect(del).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: 'Del Email' }));
    expect(del).toHaveBeenCalledWith(1);
    await waitFor(() => expect(screen.queryByText('Instruction of Email')).not.toBeInTheDocument());
    expect(screen.getByText('Instruction of Ticket')).toBeInTheDocument();
  });

  it('a delete that cannot reach the service reads "Failed to delete profile."', async () => {
    serveProfiles([profile(1, 'Email')]);
    vi.spyOn(agentApi, 'deleteProfile').mockRejectedValue(new TypeError('Failed to fetch'));
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    const user = await renderPanel();
    await user.click(screen.getByRole('button', { name: 'Del Email' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to delete profile.');
    expect(screen.getByText('Instruction of Email')).toBeInTheDocument();
  });
});
