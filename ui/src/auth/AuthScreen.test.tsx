import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { FakeIpc } from '../testing/fakeIpc';
import { failingFetch, installFakeAccountWorld, type FakeService } from '../testing/fakeService';
import { AuthScreen } from './AuthScreen';

let ipc: FakeIpc;
let service: FakeService;
let secrets: Map<string, string>;
const rona = { name: 'Rona Kells', email: 'rona@example.com' };
const signIn = { success: true, data: { token: 'tok-new', userId: 9, name: 'Rona Kells', email: 'rona@example.com' } };

beforeEach(() => {
  ({ ipc, secrets, service } = installFakeAccountWorld());
});
afterEach(() => {
  delete window.__VOXALUNE_IPC__;
});

function renderScreen() {
  const onSignedIn = vi.fn();
  const user = userEvent.setup({ delay: null });
  render(<AuthScreen onSignedIn={onSignedIn} />);
  return { onSignedIn, user };
}

const field = (label: string) => screen.getByLabelText(label);

describe('login', () => {
  it.each([
    ['no e-mail', '   ', 'secret'],
    ['no password', 'rona@example.com', ''],
  ])('asks for both fields with %s, and sends nothing', async (_name, email, password) => {
    const { user } = renderScreen();
    if (email) await user.type(field('Email'), email);
    if (password) await user.type(field('Password'), password);
    await user.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Please enter your email and password.');
    expect(service.requests).toHaveLength(0);
  });

  it('signs in with the trimmed e-mail and the password as typed, then hands on the /me record', async () => {
    service.on('POST /auth/login', signIn);
    service.on('GET /me', { success: true, data: rona });
    const { user, onSignedIn } = renderScreen();
    await user.type(field('Email'), '  rona@example.com ');
    await user.type(field('Password'), ' pass word ');
    await user.click(screen.getByRole('button', { name: 'Sign In' }));
    await vi.waitFor(() => expect(onSignedIn).toHaveBeenCalledWith(rona));
    expect(service.requests[0].body).toEqual({ email: 'rona@example.com', password: ' pass word ' });
    expect(service.requests[0].headers.authorization).toBeUndefined();
    expect(service.requests[1].headers.authorization).toBe('Bearer tok-new');
    expect(secrets.get('vl:token')).toBe('tok-new');
    expect(localStorage.getItem('vl:user_id')).toBe('9');
    expect(JSON.stringify(localStorage)).not.toContain('tok-new');
  });

  it.each([
    ['the service message', { status: 401, json: { success: false, message: 'These credentials do not match.' } }, 'These credentials do not match.'],
    ['the fallback', { status: 422, json: { success: false } }, 'Invalid email or password.'],
    ['the profile failure', 'profile', 'Could not load your profile. Please try again.'],
    ['a network failure', 'network', 'Could not connect. Check your internet and try again.'],
  ] as const)('shows %s', async (_name, reply, text) => {
    if (reply === 'network') failingFetch();
    else if (reply === 'profile') {
      service.on('POST /auth/login', signIn);
      service.on('GET /me', { success: false });
    } else service.on('POST /auth/login', reply);
    const { user, onSignedIn } = renderScreen();
    await user.type(field('Email'), 'rona@example.com');
    await user.type(field('Password'), 'secret');
    await user.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    expect(onSignedIn).not.toHaveBeenCalled();
  });

  it('is busy while the call runs', async () => {
    let answer: (reply: { success: boolean }) => void = () => undefined;
    service.on('POST /auth/login', () => new Promise((resolve) => (answer = resolve)));
    const { user } = renderScreen();
    await user.type(field('Email'), 'rona@example.com');
    await user.type(field('Password'), 'secret');
    await user.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(await screen.findByRole('button', { name: 'Signing in…' })).toBeDisabled();
    answer({ success: false });
    expect(await screen.findByRole('button', { name: 'Sign In' })).toBeEnabled();
  });
});

describe('register', () => {
  async function openRegister() {
    const rendered = renderScreen();
    await rendered.user.click(screen.getByRole('button', { name: 'Sign up free' }));
    expect(screen.getByRole('heading', { name: 'Create your account' })).toBeInTheDocument();
    return rendered;
  }

  it('shows every field error at once and sends nothing', async () => {
    const { user } = await openRegister();
    await user.type(field('Password'), 'seven77');
    await user.type(field('Confirm Password'), 'seven78');
    await user.click(screen.getByRole('button', { name: 'Create Account' }));
    expect(field('Name')).toHaveAccessibleDescription('Name is required.');
    expect(field('Email')).toHaveAccessibleDescription('Email is required.');
    expect(field('Password')).toHaveAccessibleDescription('Password must be at least 8 characters.');
    expect(field('Confirm Password')).toHaveAccessibleDescription('Passwords do not match.');
    expect(service.requests).toHaveLength(0);
  });

  it.each([
    ['an e-mail message under the e-mail field', 'The email has already been taken.', 'field'],
    ['an e-mail message in capitals under the e-mail field', 'EMAIL ADDRESS IS NOT VALID', 'field'],
    ['an e-mail message with a capital E under the e-mail field', 'Email must be a valid address.', 'field'],
    ['another message in the banner', 'Server busy', 'banner'],
    ['the fallback in the banner', undefined, 'banner'],
  ])('puts %s', async (_name, message, where) => {
    service.on('POST /auth/register', { status: 422, json: { success: false, message } });
    const { user } = await openRegister();
    await user.type(field('Name'), ' Rona Kells ');
    await user.type(field('Email'), 'rona@example.com');
    await user.type(field('Password'), 'longenough');
    await user.type(field('Confirm Password'), 'longenough');
    await user.click(screen.getByRole('button', { name: 'Create Account' }));
    await vi.waitFor(() => expect(service.requests).toHaveLength(1));
    expect(service.requests[0].body).toEqual({
      name: 'Rona Kells',
      email: 'rona@example.com',
      password: 'longenough',
      password_confirmation: 'longenough',
    });
    if (where === 'field') {
      await vi.waitFor(() => expect(field('Email')).toHaveAccessibleDescription(message ?? ''));
      expect(screen.queryByRole('alert')).toBeNull();
    } else {
      expect(await screen.findByRole('alert')).toHaveTextContent(message ?? 'Sign up failed. Please try again.');
    }
  });

  it.each([
    ['seven', 'seven77', true],
    ['eight', 'eight888', false],
  ])('a password of %s characters: refused below eight, sent from eight', async (_count, password, refused) => {
    service.on('POST /auth/register', { status: 422, json: { success: false, message: 'Server busy' } });
    const { user } = await openRegister();
    await user.type(field('Name'), 'Rona Kells');
    await user.type(field('Email'), 'rona@example.com');
    await user.type(field('Password'), password);
    await user.type(field('Confirm Password'), password);
    await user.click(screen.getByRole('button', { name: 'Create Account' }));
    if (refused) {
      expect(field('Password')).toHaveAccessibleDescription('Password must be at least 8 characters.');
      expect(service.requests).toHaveLength(0);
    } else {
      await vi.waitFor(() => expect(service.requests).toHaveLength(1));
      expect(service.requests[0].body).toMatchObject({ password, password_confirmation: password });
      expect(field('Password')).not.toHaveAccessibleDescription();
    }
  });

  it('registers and hands on the user, or says the profile could not load', async () => {
    service.on('POST /auth/register', signIn);
    service.on('GET /me', { success: false });
    const { user, onSignedIn } = await openRegister();
    await user.type(field('Name'), 'Rona Kells');
    await user.type(field('Email'), 'rona@example.com');
    await user.type(field('Password'), 'longenough');
    await user.type(field('Confirm Password'), 'longenough');
    await user.click(screen.getByRole('button', { name: 'Create Account' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(/^Could not load your profile\.$/);
    service.on('GET /me', { success: true, data: rona });
    await user.click(screen.getByRole('button', { name: 'Create Account' }));
    await vi.waitFor(() => expect(onSignedIn).toHaveBeenCalledWith(rona));
  });

  it('switching modes clears the errors and the passwords but keeps name and e-mail', async () => {
    const { user } = await openRegister();
    await user.type(field('Name'), 'Rona');
    await user.type(field('Email'), 'rona@example.com');
    await user.type(field('Password'), 'short');
    await user.click(screen.getByRole('button', { name: 'Create Account' }));
    expect(field('Password')).toHaveAccessibleDescription('Password must be at least 8 characters.');
    await user.click(screen.getByRole('button', { name: 'Sign in' }));
    expect(screen.getByRole('heading', { name: 'Welcome back' })).toBeInTheDocument();
    expect(field('Email')).toHaveValue('rona@example.com');
    expect(field('Password')).toHaveValue('');
    expect(field('Password')).not.toHaveAccessibleDescription();
    await user.click(screen.getByRole('button', { name: 'Sign up free' }));
    expect(field('Name')).toHaveValue('Rona');
    expect(field('Confirm Password')).toHaveValue('');
  });
});

it('opens the help links', async () => {
  const { user } = renderScreen();
  await user.click(screen.getByRole('link', { name: 'live chat' }));
  await user.click(screen.getByRole('link', { name: 'support@voxalune.app' }));
  expect(ipc.callsOf('plugin:opener|open_url').map((c) => c.args.url)).toEqual([
    'https://voxalune.app/#live-chat',
    'mailto:support@voxalune.app',
  ]);
});
