import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { HistoryItem } from '../bridge';
import { agentApi, type AgentProfile } from '../account';
import { PageContext } from '../shared/PageContext';
import { fakePage, renderWithPage } from '../testing/page';
import { installFakeIpc, type FakeIpc } from '../testing/fakeIpc';
import { installFakeSecrets } from '../testing/secrets';
import { exportFileName, exportJson } from './historyExport';
import { HistoryView, timeSavedLine } from './HistoryView';

let ipc: FakeIpc;
let secrets: Map<string, string>;

const entry = (text: string, changes: Partial<HistoryItem> = {}): HistoryItem => ({
  text,
  timestamp: 1_767_000_000,
  word_count: text.split(' ').length,
  processing_ms: 400,
  is_agent_response: false,
  ...changes,
});

// Newest first, as get_history answers: entry 0 is the latest.
const entries = (count: number) => Array.from({ length: count }, (_, i) => entry(`Entry ${i}`, { timestamp: 1_767_000_000 - i * 60 }));

function configure() {
  localStorage.setItem('vl:agent:endpoint', 'https://api.example.test/v1');
  localStorage.setItem('vl:agent:model', 'gpt-4o');
  secrets.set('vl:agent:key', 'sk-test');
}

function renderHistory(history: HistoryItem[]) {
  const user = userEvent.setup();
  const page = fakePage({ history });
  return { user, ...renderWithPage(<HistoryView />, page) };
}

const cards = () => within(screen.getByRole('list', { name: 'Transcripts' })).getAllByRole('listitem');
// Let the reads of the credentials settle before asserting what is absent.
const settle = () => act(() => new Promise((done) => setTimeout(done, 0)));

beforeEach(() => {
  ipc = installFakeIpc();
  secrets = installFakeSecrets(ipc);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('the list', () => {
  it('an empty history shows only the clock and "No transcripts yet"', () => {
    renderHistory([]);
    expect(screen.getByText('No transcripts yet')).toBeInTheDocument();
    expect(screen.queryAllByRole('button')).toEqual([]);
  });

  it.each([
    { count: 1, header: '1 transcript' },
    { count: 2, header: '2 transcripts' },
  ])('$count entries: the header reads "$header"', ({ count, header }) => {
    renderHistory(entries(count));
    expect(screen.getByText(header, { exact: true })).toBeInTheDocument();
  });

  it('shows 20 entries at a time, newest first, until all 45 are shown', async () => {
    const { user } = renderHistory(entries(45));
    expect(cards()).toHaveLength(20);
    expect(cards()[0]).toHaveTextContent('Entry 0');
    await user.click(screen.getByRole('button', { name: 'Load more (25 remaining)' }));
    expect(cards()).toHaveLength(40);
    await user.click(screen.getByRole('button', { name: 'Load more (5 remaining)' }));
    expect(cards()).toHaveLength(45);
    expect(cards()[44]).toHaveTextContent('Entry 44');
    expect(screen.queryByRole('button', { name: /Load more/ })).not.toBeInTheDocument();
  });

  it('marks an agent answer and shows the date, time and time saved of each entry', () => {
    const timestamp = 1_767_000_000;
    renderHistory([
      entry('The answer', { is_agent_response: true, processing_ms: null, timestamp }),
      entry('thirty words', { word_count: 30, processing_ms: 2000, timestamp }),
    ]);
    const [answer, dictation] = cards();
    expect(within(answer).getByTitle('AI agent response')).toHaveTextContent('★');
    expect(within(dictation).queryByTitle('AI agent response')).not.toBeInTheDocument();
    expect(dictation).toHaveTextContent(new Date(timestamp * 1000).toLocaleString());
    expect(dictation).toHaveTextContent('⚡ 43s saved');
    expect(answer).not.toHaveTextContent('saved');
  });

  it.each([
    { words: 30, ms: 2000, line: '⚡ 43s saved' },
    { words: 2, ms: 100, line: '⚡ 3s saved' },
    { words: 1, ms: 0, line: null },
    { words: 12, ms: null, line: null },
    { words: null, ms: 100, line: null },
    { words: 100, ms: 5000, line: '⚡ 2m 25s saved' },
    { words: 40, ms: 0, line: '⚡ 1m 0s saved' },
    { words: 2, ms: 9000, line: null },
  ])('$words words in $ms ms: $line', ({ words, ms, line }) => {
    expect(timeSavedLine(entry('x', { word_count: words, processing_ms: ms }))).toBe(line);
  });

  it('opens the privacy note and closes it 150 ms after the button loses the focus', async () => {
    const { user } = renderHistory(entries(1));
    await user.click(screen.getByRole('button', { name: 'Privacy info' }));
    expect(screen.getByText('100% Private')).toBeInTheDocument();
    expect(screen.getByText('All transcripts are stored locally on your device. Nothing is sent to any server.')).toBeInTheDocument();
    vi.useFakeTimers();
    fireEvent.blur(screen.getByRole('button', { name: 'Privacy info' }));
    act(() => vi.advanceTimersByTime(149));
    expect(screen.getByText('100% Private')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText('100% Private')).not.toBeInTheDocument();
  });
});

describe('entry actions', () => {
  it('copies an entry and reads "Copied!" for 1800 ms', async () => {
    renderHistory(entries(2));
    vi.useFakeTimers();
    fireEvent.click(within(cards()[1]).getByRole('button', { name: 'Copy text' }));
    await act(async () => undefined);
    expect(ipc.callsOf('copy_to_clipboard')).toEqual([{ cmd: 'copy_to_clipboard', args: { text: 'Entry 1' } }]);
    expect(within(cards()[1]).getByRole('button', { name: 'Copied!' })).toBeInTheDocument();
    expect(within(cards()[0]).getByRole('button', { name: 'Copy text' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1799));
    expect(within(cards()[1]).getByRole('button', { name: 'Copied!' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(within(cards()[1]).getByRole('button', { name: 'Copy text' })).toBeInTheDocument();
  });

  it('a failed copy reads nothing new', async () => {
    ipc.respond('copy_to_clipboard', () => {
      throw 'No clipboard';
    });
    const { user } = renderHistory(entries(1));
    await user.click(screen.getByRole('button', { name: 'Copy text' }));
    await settle();
    expect(screen.queryByRole('button', { name: 'Copied!' })).not.toBeInTheDocument();
  });

  it.each([
    { fails: false, reloads: 1 },
    { fails: true, reloads: 0 },
  ])('deletes by index without asking (failing $fails), then reloads $reloads time(s)', async ({ fails, reloads }) => {
    if (fails)
      ipc.respond('delete_history_entry', () => {
        throw 'Index out of range';
      });
    const { user, page } = renderHistory(entries(3));
    await user.click(within(cards()[2]).getByRole('button', { name: 'Delete' }));
    await settle();
    expect(ipc.callsOf('delete_history_entry')).toEqual([{ cmd: 'delete_history_entry', args: { idx: 2 } }]);
    expect(page.reloadHistory).toHaveBeenCalledTimes(reloads);
  });
});

describe('clear all', () => {
  it('a first press only asks, and a click elsewhere takes the question back', async () => {
    const { user, page } = renderHistory(entries(3));
    await user.click(screen.getByRole('button', { name: 'Clear all' }));
    expect(screen.getByRole('button', { name: 'Confirm?' })).toBeInTheDocument();
    await user.click(screen.getByText('3 transcripts'));
    expect(screen.getByRole('button', { name: 'Clear all' })).toBeInTheDocument();
    expect(ipc.callsOf('clear_history')).toEqual([]);
    expect(page.reloadHistory).not.toHaveBeenCalled();
  });

  it('the confirmed press clears, reads "Cleared!" for 2000 ms, shows 20 again and reloads', async () => {
    const { user, page } = renderHistory(entries(45));
    await user.click(screen.getByRole('button', { name: 'Load more (25 remaining)' }));
    await user.click(screen.getByRole('button', { name: 'Clear all' }));
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole('button', { name: 'Confirm?' }));
    await act(async () => undefined);
    expect(ipc.callsOf('clear_history')).toHaveLength(1);
    expect(page.reloadHistory).toHaveBeenCalledTimes(1);
    // The page has not reloaded the list here, so the visible count shows.
    expect(cards()).toHaveLength(20);
    expect(screen.getByRole('button', { name: 'Cleared!' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1999));
    expect(screen.getByRole('button', { name: 'Cleared!' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('button', { name: 'Clear all' })).toBeInTheDocument();
  });

  it('a failed clear does not reload', async () => {
    ipc.respond('clear_history', () => {
      throw 'Read-only file system';
    });
    const { user, page } = renderHistory(entries(2));
    await user.click(screen.getByRole('button', { name: 'Clear all' }));
    await user.click(screen.getByRole('button', { name: 'Confirm?' }));
    await settle();
    expect(page.reloadHistory).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Clear all' })).toBeInTheDocument();
  });
});

describe('export', () => {
  it('names the file by the UTC date: 00:30 two hours east of UTC is the previous day', () => {
    expect(exportFileName(new Date('2026-03-16T00:30:00+02:00'))).toBe('voxalune-history-2026-03-15.json');
    expect(exportFileName(new Date('2026-03-16T02:30:00+02:00'))).toBe('voxalune-history-2026-03-16.json');
  });

  it('writes every entry with text, timestamp and date only, two-space indented', () => {
    const json = exportJson([
      entry('Answer "quoted"', { timestamp: 1_767_225_600, is_agent_response: true, processing_ms: null }),
      entry('first', { timestamp: 1_767_225_599, word_count: 1 }),
    ]);
    expect(json).toBe(
      [
        '[',
        '  {',
        '    "text": "Answer \\"quoted\\"",',
        '    "timestamp": 1767225600,',
        '    "date": "2026-01-01T00:00:00.000Z"',
        '  },',
        '  {',
        '    "text": "first",',
        '    "timestamp": 1767225599,',
        '    "date": "2025-12-31T23:59:59.000Z"',
        '  }',
        ']',
      ].join('\n'),
    );
  });

  it('hands the whole list, hidden entries too, to the web view as a download and reads "Saved!" for 2000 ms', async () => {
    const blobs: Blob[] = [];
    const created = vi.fn((blob: Blob) => {
      blobs.push(blob);
      return 'blob:history';
    });
    const revoked = vi.fn();
    Object.assign(URL, { createObjectURL: created, revokeObjectURL: revoked });
    const downloads: { name: string; href: string }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      downloads.push({ name: this.download, href: this.getAttribute('href') ?? '' });
    });
    renderHistory(entries(45));
    vi.useFakeTimers({ now: new Date('2026-03-16T00:30:00+02:00') });
    fireEvent.click(screen.getByRole('button', { name: 'Export JSON' }));
    expect(downloads).toEqual([{ name: 'voxalune-history-2026-03-15.json', href: 'blob:history' }]);
    expect(revoked).toHaveBeenCalledWith('blob:history');
    expect(blobs[0].type).toBe('application/json');
    const written = JSON.parse(await blobs[0].text()) as Record<string, unknown>[];
    expect(written).toHaveLength(45);
    expect(written[44]).toEqual({ text: 'Entry 44', timestamp: 1_767_000_000 - 44 * 60, date: new Date((1_767_000_000 - 44 * 60) * 1000).toISOString() });
    expect(screen.getByRole('button', { name: 'Saved!' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1999));
    expect(screen.getByRole('button', { name: 'Saved!' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('button', { name: 'Export JSON' })).toBeInTheDocument();
  });
});

describe('the agent dialog', () => {
  const email: AgentProfile = { id: 1, name: 'Email', instruction: 'Write an email.' };
  const ticket: AgentProfile = { id: 2, name: 'Ticket', instruction: 'Write a ticket.' };
  const agentButton = { name: 'Process with AI (select profile or use default)' };

  it.each([
    { missing: 'endpoint', clear: () => localStorage.removeItem('vl:agent:endpoint') },
    { missing: 'key', clear: () => secrets.set('vl:agent:key', '  ') },
    { missing: 'model', clear: () => localStorage.setItem('vl:agent:model', ' ') },
  ])('offers no agent button without the $missing', async ({ clear }) => {
    configure();
    clear();
    renderHistory(entries(2));
    await settle();
    expect(screen.queryAllByRole('button', agentButton)).toEqual([]);
    expect(screen.getAllByRole('button', { name: 'Copy text' })).toHaveLength(2);
  });

  it('reads the profiles once, offers each and the default, and hands the text on', async () => {
    configure();
    let answer: (value: { success: boolean; data: { profiles: AgentProfile[] } }) => void = () => undefined;
    const list = vi.spyOn(agentApi, 'listProfiles').mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const { user, page } = renderHistory([entry('first text'), entry('second text')]);
    await user.click(await within(cards()[1]).findByRole('button', agentButton));
    const dialog = screen.getByRole('dialog', { name: 'Process with AI' });
    expect(dialog).toHaveTextContent('Choose a profile or use default');
    expect(within(dialog).getByText('Loading profiles…')).toBeInTheDocument();
    await act(async () => answer({ success: true, data: { profiles: [email, ticket] } }));
    expect(within(dialog).queryByText('Loading profiles…')).not.toBeInTheDocument();
    expect(within(dialog).getAllByRole('button').map((b) => b.textContent)).toEqual(['✕', '★ Email', '★ Ticket', 'Use Default AI']);
    await user.click(within(dialog).getByRole('button', { name: '★ Ticket' }));
    expect(page.runAgentRequest).toHaveBeenCalledWith('second text', ticket);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();

    await user.click(within(cards()[0]).getByRole('button', agentButton));
    await user.click(screen.getByRole('button', { name: 'Use Default AI' }));
    expect(vi.mocked(page.runAgentRequest).mock.lastCall).toEqual(['first text']);
    expect(list).toHaveBeenCalledTimes(1);
  });

  it('keeps its entry when the history reloads under it with a newer dictation', async () => {
    configure();
    vi.spyOn(agentApi, 'listProfiles').mockResolvedValue({ success: true, data: { profiles: [email] } });
    const { user, page, rerender } = renderHistory([entry('first text'), entry('second text')]);
    await user.click(await within(cards()[1]).findByRole('button', agentButton));
    await screen.findByRole('button', { name: '★ Email' });
    // A dictation arrives while the dialog is open: the list is read again, one entry longer.
    rerender(
      <PageContext.Provider value={{ ...page, history: [entry('newest text'), entry('first text'), entry('second text')] }}>
        <HistoryView />
      </PageContext.Provider>,
    );
    expect(cards()).toHaveLength(3);
    const dialog = screen.getByRole('dialog', { name: 'Process with AI' });
    await user.click(within(dialog).getByRole('button', { name: '★ Email' }));
    expect(page.runAgentRequest).toHaveBeenCalledExactlyOnceWith('second text', email);
  });

  it('a failed read leaves only "Use Default AI"; the close button sends nothing', async () => {
    configure();
    vi.spyOn(agentApi, 'listProfiles').mockRejectedValue(new TypeError('Failed to fetch'));
    const { user, page } = renderHistory(entries(1));
    await user.click(await screen.findByRole('button', agentButton));
    const dialog = screen.getByRole('dialog', { name: 'Process with AI' });
    await waitFor(() => expect(within(dialog).queryByText('Loading profiles…')).not.toBeInTheDocument());
    expect(within(dialog).getAllByRole('button').map((b) => b.textContent)).toEqual(['✕', 'Use Default AI']);
    await user.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(page.runAgentRequest).not.toHaveBeenCalled();
  });
});
