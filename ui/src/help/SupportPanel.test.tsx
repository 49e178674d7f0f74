import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { SUPPORT_EMAIL, WEBSITE_URL } from '../account';
import { resetAuthCache } from '../account/auth';
import { deferred, installFakeIpc, type FakeIpc } from '../testing/fakeIpc';
import { installFakeService, ok, refused, type FakeService, type ServiceReply } from '../testing/fakeService';
import { installFakeSecrets } from '../testing/secrets';
import { SupportPanel } from './SupportPanel';

let ipc: FakeIpc;
let service: FakeService;
const scrolls = vi.fn();

const ticket = (id: number, title: string, status: string, lastReply = '2026-03-04T12:00:00') => ({
  id,
  title,
  status,
  last_reply_at: lastReply,
});

const thread = (status = 'open', messages = [
  { id: 1, sender_type: 'user', message: 'My hotkey does nothing.', created_at: '2026-03-04T09:05:00' },
  { id: 2, sender_type: 'admin', message: 'Which desktop do you use?', created_at: '2026-03-04T13:07:00' },
]) => ({ id: 7, title: 'Hotkey broken', status, messages });

beforeEach(() => {
  resetAuthCache();
  ipc = installFakeIpc();
  installFakeSecrets(ipc, { 'vl:token': 'tok-1' });
  service = installFakeService();
  service.on('GET /support/tickets', ok({ tickets: [ticket(7, 'Hotkey broken', 'open'), ticket(8, 'Refund', 'in_progress')] }));
  service.on('GET /support/tickets/7', ok(thread()));
  Element.prototype.scrollIntoView = scrolls;
  scrolls.mockClear();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const row = (title: string) => screen.getByRole('button', { name: new RegExp(`^${title}`) });

describe('ticket list', () => {
  it('lists each ticket with its date and status badge', async () => {
    service.on(
      'GET /support/tickets',
      ok({ tickets: [ticket(1, 'A', 'waiting'), ticket(2, 'B', 'in_progress'), ticket(3, 'C', 'closed', '')] }),
    );
    render(<SupportPanel />);
    expect(screen.getByText('Loading tickets…')).toBeInTheDocument();
    await screen.findByRole('button', { name: /^A/ });
    const rows = ['A', 'B', 'C'].map(row);
    expect(rows.map((r) => r.textContent)).toStrictEqual(['AMar 4, 2026Waiting', 'BMar 4, 2026In Progress', 'C—Closed']);
    expect(rows.map((r) => within(r).getByText(/Waiting|In Progress|Closed/).dataset.tone)).toStrictEqual(['green', 'amber', 'grey']);
  });

  it.each<[string, ServiceReply | (() => never)]>([
    ['a reply without tickets', ok({})],
    ['a failed read', () => { throw new TypeError('Failed to fetch'); }],
    ['tickets that are not a list', ok({ tickets: 'none' })],
  ])('shows the empty state on %s', async (_, reply) => {
    service.on('GET /support/tickets', reply);
    render(<SupportPanel />);
    expect(await screen.findByText('No tickets yet')).toBeInTheDocument();
    expect(screen.getByText("Have a question? Open a support ticket and we'll get back to you.")).toBeInTheDocument();
    expect(screen.getByText('💬')).toBeInTheDocument();
  });

  it('offers the e-mail address and the live chat below the list', async () => {
    const user = userEvent.setup();
    render(<SupportPanel />);
    expect(screen.getByText('Need faster help?')).toBeInTheDocument();
    await user.click(screen.getByRole('link', { name: SUPPORT_EMAIL }));
    await user.click(screen.getByRole('link', { name: 'live chat on our website' }));
    expect(ipc.callsOf('plugin:opener|open_url').map((c) => c.args.url)).toStrictEqual([`mailto:${SUPPORT_EMAIL}`, WEBSITE_URL]);
    await screen.findByRole('button', { name: /^Hotkey broken/ });
  });
});

describe('new ticket', () => {
  it('is ready only with a title and a message, and opens the new thread once created', async () => {
    const user = userEvent.setup();
    service.on('POST /support/tickets', ok({ id: 7 }));
    render(<SupportPanel />);
    await screen.findByRole('button', { name: /^Hotkey broken/ });
    await user.click(screen.getByRole('button', { name: '+ New Ticket' }));
    const submit = screen.getByRole('button', { name: 'Submit Ticket' });
    const title = screen.getByPlaceholderText("What's your question? (min 5 chars)");
    const message = screen.getByPlaceholderText('Describe your issue in detail…');
    expect(message).toHaveAttribute('rows', '3');
    await user.type(title, 'Hi');
    expect(submit).toBeDisabled();
    await user.type(message, '   ');
    expect(submit).toBeDisabled();
    await user.type(message, ' It stopped. ');
    expect(submit).toBeEnabled();

    await user.click(submit);
    // The page leaves the minimum length to the service.
    expect(service.requestsOf('POST /support/tickets')[0].body).toStrictEqual({ title: 'Hi', message: 'It stopped.' });
    expect(await screen.findByRole('heading', { name: 'Hotkey broken' })).toBeInTheDocument();
    expect(service.requestsOf('GET /support/tickets')).toHaveLength(2);
    await user.click(screen.getByRole('button', { name: 'Back to tickets' }));
    expect(screen.queryByPlaceholderText('Describe your issue in detail…')).not.toBeInTheDocument();
  });

  it.each<[string, ServiceReply | (() => never), string]>([
    ['a refusal with a message', refused('The title must be at least 5 characters.'), '✕ The title must be at least 5 characters.'],
    ['a refusal without one', refused(), '✕ Could not create ticket.'],
    ['a dead network', () => { throw new TypeError('Failed to fetch'); }, '✕ Could not create ticket.'],
  ])('shows %s on the error line, which Cancel clears', async (_, reply, text) => {
    const user = userEvent.setup();
    const answer = deferred<void>();
    service.on('POST /support/tickets', async () => {
      await answer.promise;
      return typeof reply === 'function' ? reply() : reply;
    });
    render(<SupportPanel />);
    await user.click(screen.getByRole('button', { name: '+ New Ticket' }));
    await user.type(screen.getByPlaceholderText("What's your question? (min 5 chars)"), 'Help');
    await user.type(screen.getByPlaceholderText('Describe your issue in detail…'), 'Please');
    await user.click(screen.getByRole('button', { name: 'Submit Ticket' }));
    expect(screen.getByRole('button', { name: 'Submitting…' })).toBeDisabled();
    await act(async () => answer.resolve());
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    // The form keeps what was typed.
    expect(screen.getByPlaceholderText('Describe your issue in detail…')).toHaveValue('Please');

    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '+ New Ticket' }));
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });
});

describe('thread', () => {
  const openThread = async () => {
    const user = userEvent.setup();
    render(<SupportPanel />);
    await user.click(await screen.findByRole('button', { name: /^Hotkey broken/ }));
    await screen.findByRole('heading', { name: 'Hotkey broken' });
    return user;
  };

  it('puts the user on the right and support on the left, headed SUPPORT, with 12-hour times', async () => {
    await openThread();
    const [own, theirs] = within(screen.getByRole('list', { name: 'Messages' })).getAllByRole('listitem');
    expect(own).toHaveTextContent(/^My hotkey does nothing\.09:05 AM$/);
    expect(own).toHaveClass('own');
    expect(theirs).toHaveTextContent(/^SUPPORTWhich desktop do you use\?01:07 PM$/);
    expect(theirs).not.toHaveClass('own');
    expect(screen.queryByText('Need faster help?')).not.toBeInTheDocument();
    // The thread scrolls to its newest message once it is on screen (an effect after the render).
    await waitFor(() => expect(scrolls).toHaveBeenLastCalledWith({ behavior: 'smooth', block: 'end' }));
  });

  it('leaves the list when the thread cannot be read', async () => {
    const user = userEvent.setup();
    service.on('GET /support/tickets/8', refused());
    render(<SupportPanel />);
    await user.click(await screen.findByRole('button', { name: /^Refund/ }));
    await waitFor(() => expect(service.requestsOf('GET /support/tickets/8')).toHaveLength(1));
    await waitFor(() => expect(screen.queryByText('Loading thread…')).not.toBeInTheDocument());
    expect(row('Refund')).toBeInTheDocument();
  });

  it('sends a reply, empties the field and reads the thread again, scrolling to the newest', async () => {
    const user = await openThread();
    service.on('POST /support/tickets/7/reply', ok());
    const field = screen.getByPlaceholderText('Write a reply…');
    const send = screen.getByRole('button', { name: 'Send Reply' });
    expect(field).toHaveAttribute('rows', '2');
    expect(send).toBeDisabled();
    await user.type(field, '  KDE on X11  ');
    const withReply = thread('open', [
      ...thread().messages,
      { id: 3, sender_type: 'user', message: 'KDE on X11', created_at: '2026-03-04T13:10:00' },
    ]);
    service.on('GET /support/tickets/7', ok(withReply));
    scrolls.mockClear();
    await user.click(send);
    expect(await screen.findByText('KDE on X11')).toBeInTheDocument();
    expect(service.requestsOf('POST /support/tickets/7/reply')[0].body).toStrictEqual({ message: 'KDE on X11' });
    expect(field).toHaveValue('');
    await waitFor(() => expect(scrolls).toHaveBeenCalledWith({ behavior: 'smooth', block: 'end' }));
  });

  it('keeps the reply when the service refuses it', async () => {
    const user = await openThread();
    service.on('POST /support/tickets/7/reply', refused('Ticket is closed.'));
    await user.type(screen.getByPlaceholderText('Write a reply…'), 'Hello?');
    await user.click(screen.getByRole('button', { name: 'Send Reply' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Send Reply' })).toBeEnabled());
    expect(screen.getByPlaceholderText('Write a reply…')).toHaveValue('Hello?');
    expect(screen.queryByText('Ticket is closed.')).not.toBeInTheDocument();
    expect(service.requestsOf('GET /support/tickets/7')).toHaveLength(1);
  });

  it.each<[string, ServiceReply | (() => never)]>([
    ['succeeds', { status: 204 }],
    ['fails', () => { throw new TypeError('Failed to fetch'); }],
  ])('marks the ticket and its row closed when the close call %s', async (_, reply) => {
    const user = await openThread();
    service.on('POST /support/tickets/7/close', reply);
    await user.click(screen.getByRole('button', { name: 'Close' }));
    expect(await screen.findByText('Closed')).toBeInTheDocument();
    expect(service.requestsOf('POST /support/tickets/7/close')[0].body).toStrictEqual({});
    expect(screen.queryByRole('button', { name: 'Close' })).not.toBeInTheDocument();
    expect(screen.queryByPlaceholderText('Write a reply…')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Back to tickets' }));
    expect(row('Hotkey broken')).toHaveTextContent('Closed');
    expect(row('Refund')).toHaveTextContent('In Progress');
  });

  it('shows markup and scripts from the service as text', async () => {
    const evil = '<img src=x onerror="window.pwned=1"><script>window.pwned=2</script>';
    service.on('GET /support/tickets', ok({ tickets: [ticket(7, evil, 'open')] }));
    service.on('GET /support/tickets/7', ok({ id: 7, title: evil, status: 'open', messages: [{ id: 1, sender_type: 'admin', message: evil, created_at: '2026-03-04T09:05:00' }] }));
    const user = userEvent.setup();
    const { container } = render(<SupportPanel />);
    await user.click(await screen.findByRole('button', { name: /^<img/ }));
    expect(await screen.findByRole('heading', { name: evil })).toBeInTheDocument();
    expect(within(screen.getByRole('list', { name: 'Messages' })).getByText(evil)).toBeInTheDocument();
    expect(container.querySelector('img, script')).toBeNull();
    expect((window as { pwned?: number }).pwned).toBeUndefined();
  });
});
