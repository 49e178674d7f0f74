import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';

import { resetAuthCache } from '../account/auth';
import { deferred, installFakeIpc } from '../testing/fakeIpc';
import { installFakeService, ok, refused, type FakeService, type ServiceReply } from '../testing/fakeService';
import { fakePage, renderWithPage } from '../testing/page';
import { installPageStyles, shownText } from '../testing/pageStyles';
import { installFakeSecrets } from '../testing/secrets';
import { AccountView } from './AccountView';

let service: FakeService;
// The statistics route answers each period from its own entry.
let periods: Record<string, ServiceReply | (() => ServiceReply | Promise<ServiceReply>)>;
const statsReads = (period: string) => service.requestsOf('GET /usage/stats').filter((r) => r.query.get('period') === period);

const usage = { entries: 1234, words: 1500, processing_ms: 60_000, enhanced_entries: 7 };
const weekStats = {
  totals: { words: 300, processing_ms: 7200, entries: 3 },
  buckets: [
    { bucket: '2026-03-01', words: 100 },
    { bucket: '2026-03-02', words: 200 },
  ],
  bucket_type: 'daily',
};

const session = (uuid: string, platform: string, started: string, ended?: string) => ({
  session_uuid: uuid,
  platform,
  app_version: '0.1.0',
  started_at: started,
  ended_at: ended,
});

beforeEach(() => {
  resetAuthCache();
  installFakeSecrets(installFakeIpc(), { 'vl:token': 'tok-1' });
  service = installFakeService();
  service.on('GET /account/summary', ok({ usage_this_month: usage, recent_sessions: [] }));
  periods = { week: ok(weekStats) };
  service.on('GET /usage/stats', (request) => {
    const reply = periods[request.query.get('period') ?? ''];
    if (reply === undefined) return { status: 404, json: { success: false } };
    return typeof reply === 'function' ? reply() : reply;
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const tile = (label: string) => screen.getByText(label).parentElement;
const figure = (label: string) => within(screen.getByRole('group', { name: 'Period' }).parentElement as HTMLElement).getByText(label).parentElement;

describe('overview', () => {
  it('shows the month in four tiles and the week in three figures and a chart', async () => {
    renderWithPage(<AccountView />);
    expect(screen.getByText('Loading your stats…')).toBeInTheDocument();
    expect(await screen.findByText('THIS MONTH')).toBeInTheDocument();
    expect(tile('Transcriptions')).toHaveTextContent((1234).toLocaleString());
    expect(tile('Words dictated')).toHaveTextContent((1500).toLocaleString());
    expect(tile('Time saved')).toHaveTextContent('36m 30s');
    expect(tile('AI enhanced')).toHaveTextContent('7 runs');
    expect(screen.getByText('ACTIVITY')).toBeInTheDocument();
    await waitFor(() => expect(figure('Avg')).toHaveTextContent('2.4s'));
    expect(figure('Words')).toHaveTextContent('300');
    expect(figure('Saved')).toHaveTextContent('7m 23s');
    expect(within(screen.getByRole('list', { name: 'Activity' })).getAllByRole('listitem')).toHaveLength(2);
    expect(screen.getByRole('button', { name: 'Week' })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.queryByText('RECENT SESSIONS')).not.toBeInTheDocument();
    // The token goes with both reads.
    expect(service.requests.map((r) => r.headers.authorization)).toStrictEqual(['Bearer tok-1', 'Bearer tok-1']);
  });

  it('reads the week while the summary is still loading, and shows it once the summary is in', async () => {
    const summary = deferred<ServiceReply>();
    service.on('GET /account/summary', () => summary.promise);
    renderWithPage(<AccountView />);
    expect(screen.getByText('Loading your stats…')).toBeInTheDocument();
    await waitFor(() => expect(statsReads('week')).toHaveLength(1));
    expect(screen.queryByText('ACTIVITY')).not.toBeInTheDocument();
    await act(async () => summary.resolve(ok({ usage_this_month: usage, recent_sessions: [] })));
    await waitFor(() => expect(figure('Words')).toHaveTextContent('300'));
    expect(statsReads('week')).toHaveLength(1);
  });

  it('shows the activity figures as they are written and the month tiles in upper case', async () => {
    onTestFinished(installPageStyles());
    renderWithPage(<AccountView />);
    await waitFor(() => expect(figure('Avg')).toHaveTextContent('2.4s'));
    const activity = within(screen.getByRole('group', { name: 'Period' }).parentElement as HTMLElement);
    expect(['Words', 'Saved', 'Avg'].map((text) => shownText(activity.getByText(text)))).toEqual(['Words', 'Saved', 'Avg']);
    expect(['Transcriptions', 'Words dictated', 'Time saved', 'AI enhanced'].map((text) => shownText(screen.getByText(text)))).toEqual([
      'TRANSCRIPTIONS',
      'WORDS DICTATED',
      'TIME SAVED',
      'AI ENHANCED',
    ]);
    expect(['THIS MONTH', 'ACTIVITY'].map((text) => shownText(screen.getByText(text)))).toEqual(['THIS MONTH', 'ACTIVITY']);
  });

  it('shows "—" for a negative saving and for an average over no entries, and no chart without buckets', async () => {
    periods.week = ok({ totals: { words: 10, processing_ms: 20_000, entries: 0 }, buckets: [], bucket_type: 'daily' });
    renderWithPage(<AccountView />);
    expect(await screen.findByText('No activity yet.')).toBeInTheDocument();
    expect(figure('Saved')).toHaveTextContent('—');
    expect(figure('Avg')).toHaveTextContent('—');
  });

  it.each<[string, ServiceReply | (() => never), string]>([
    ['a refusal with a message', refused('Account suspended.'), 'Account suspended.'],
    ['a refusal without one', refused(), 'Could not load your account.'],
    ['a dead network', () => { throw new TypeError('Failed to fetch'); }, 'Could not connect to server.'],
  ])('on %s shows an error box, no tiles or sessions, and still the activity', async (_, reply, text) => {
    service.on('GET /account/summary', reply);
    renderWithPage(<AccountView />);
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    expect(screen.queryByText('THIS MONTH')).not.toBeInTheDocument();
    expect(screen.getByText('ACTIVITY')).toBeInTheDocument();
    await waitFor(() => expect(figure('Avg')).toHaveTextContent('2.4s'));
  });

  it('reads the statistics again on every period change and keeps the figures when a read fails', async () => {
    const user = userEvent.setup();
    periods.month = ok({ ...weekStats, totals: { words: 9000, processing_ms: 0, entries: 9 } });
    periods.year = () => { throw new TypeError('Failed to fetch'); };
    renderWithPage(<AccountView />);
    await waitFor(() => expect(figure('Words')).toHaveTextContent('300'));

    await user.click(screen.getByRole('button', { name: 'Month' }));
    await waitFor(() => expect(figure('Words')).toHaveTextContent((9000).toLocaleString()));

    await user.click(screen.getByRole('button', { name: 'Year' }));
    await waitFor(() => expect(statsReads('year')).toHaveLength(1));
    await waitFor(() => expect(figure('Words')).toHaveTextContent((9000).toLocaleString()));
    expect(screen.getByRole('button', { name: 'Year' })).toHaveAttribute('aria-pressed', 'true');

    periods.week = refused();
    await user.click(screen.getByRole('button', { name: 'Week' }));
    await waitFor(() => expect(statsReads('week')).toHaveLength(2));
    await waitFor(() => expect(figure('Words')).toHaveTextContent((9000).toLocaleString()));
  });

  it('shows "No data available." when the first read fails, and "Loading…" while it runs', async () => {
    const reply = deferred<ServiceReply>();
    periods.week = () => reply.promise;
    renderWithPage(<AccountView />);
    expect(await screen.findByText('Loading…')).toBeInTheDocument();
    await act(async () => reply.resolve({ status: 500, json: { success: false } }));
    expect(await screen.findByText('No data available.')).toBeInTheDocument();
  });

  it('drops a late reply for a period no longer chosen', async () => {
    const user = userEvent.setup();
    const slowWeek = deferred<ServiceReply>();
    periods.week = () => slowWeek.promise;
    periods.month = ok({ ...weekStats, totals: { words: 42, processing_ms: 0, entries: 1 } });
    renderWithPage(<AccountView />);
    await user.click(await screen.findByRole('button', { name: 'Month' }));
    await waitFor(() => expect(figure('Words')).toHaveTextContent('42'));
    await act(async () => slowWeek.resolve(ok(weekStats)));
    expect(figure('Words')).toHaveTextContent('42');
  });

  it('lists the first three sessions with mark, date, version and the duration of the ended ones', async () => {
    service.on(
      'GET /account/summary',
      ok({
        usage_this_month: usage,
        recent_sessions: [
          session('a', 'linux', '2026-03-04T10:00:00Z', '2026-03-04T11:05:00Z'),
          session('b', 'macos', '2026-03-03T10:00:00Z', '2026-03-03T10:00:59Z'),
          session('c', 'windows', '2026-03-02T10:00:00Z'),
          session('d', 'linux', '2026-03-01T10:00:00Z', '2026-03-01T10:30:00Z'),
        ],
      }),
    );
    renderWithPage(<AccountView />);
    expect(await screen.findByText('RECENT SESSIONS')).toBeInTheDocument();
    const rows = screen.getAllByRole('listitem').filter((li) => li.textContent?.includes('v0.1.0'));
    const day = (iso: string) => new Date(iso).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
    expect(rows.map((r) => r.textContent)).toStrictEqual([
      `🐧${day('2026-03-04T10:00:00Z')}v0.1.01h 5m`,
      `🍎${day('2026-03-03T10:00:00Z')}v0.1.059s`,
      `🪟${day('2026-03-02T10:00:00Z')}v0.1.0`,
    ]);
  });
});

describe('profile card', () => {
  it.each([
    [{ name: 'rona Kells', email: 'rona@example.com' }, 'R', 'rona Kells', 'rona@example.com'],
    [{ name: '', email: 'x@example.com' }, '?', '—', 'x@example.com'],
    [{}, '?', '—', '—'],
  ])('shows %j with the initial %s', async (user, initial, name, email) => {
    renderWithPage(<AccountView />, fakePage({ user }));
    expect(screen.getByLabelText('Profile initial')).toHaveTextContent(initial);
    const card = screen.getByRole('button', { name: 'Edit Profile' }).parentElement;
    expect(card).toHaveTextContent(`${initial}${name}${email}Edit Profile`, { normalizeWhitespace: false });
    await screen.findByText('THIS MONTH');
  });

  it('shows the avatar image when there is one', async () => {
    renderWithPage(<AccountView />, fakePage({ user: { name: 'Rona', avatar: 'https://cdn.example/a.png' } }));
    expect(screen.getByRole('img', { name: 'Profile photo' })).toHaveAttribute('src', 'https://cdn.example/a.png');
    expect(screen.queryByLabelText('Profile initial')).not.toBeInTheDocument();
    await screen.findByText('THIS MONTH');
  });

  it('shows markup in the name as text', async () => {
    const name = '<img src=x onerror="window.hacked=1"><script>window.hacked=2</script>';
    const { container } = renderWithPage(<AccountView />, fakePage({ user: { name, email: '<b>e</b>' } }));
    expect(screen.getByText(name)).toBeInTheDocument();
    expect(screen.getByText('<b>e</b>')).toBeInTheDocument();
    expect(container.querySelector('img, script, b')).toBeNull();
    await screen.findByText('THIS MONTH');
  });

  it('opens the Profile sub-tab from "Edit Profile"', async () => {
    const user = userEvent.setup();
    renderWithPage(<AccountView />);
    await user.click(screen.getByRole('button', { name: 'Edit Profile' }));
    expect(screen.getByText('EDIT PROFILE')).toBeInTheDocument();
    expect(screen.getByRole('tab', { name: 'Profile' })).toHaveAttribute('aria-selected', 'true');
    await user.click(screen.getByRole('tab', { name: 'Overview' }));
    expect(await screen.findByText('THIS MONTH')).toBeInTheDocument();
    // Each opening of the overview reads the summary again.
    expect(service.requestsOf('GET /account/summary')).toHaveLength(2);
  });
});

it('signs out through the page, disabled and busy meanwhile', async () => {
  const user = userEvent.setup();
  const done = deferred<void>();
  const page = fakePage({ signOut: vi.fn(() => done.promise) });
  renderWithPage(<AccountView />, page);
  await user.click(screen.getByRole('button', { name: 'Sign Out' }));
  expect(page.signOut).toHaveBeenCalledTimes(1);
  expect(screen.getByRole('button', { name: 'Signing out…' })).toBeDisabled();
  await act(async () => done.resolve());
  expect(screen.getByRole('button', { name: 'Sign Out' })).toBeEnabled();
});
