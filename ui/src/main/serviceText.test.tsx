// Text from the account service and the chat-completion service is shown as text, never as
// markup: each such field carries markup and a script here, and must come out as plain text.
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { AgentPanel } from '../agent/AgentPanel';
import { AuthScreen } from '../auth/AuthScreen';
import { HistoryView } from '../history/HistoryView';
import { ErrorBanner } from './ErrorBanner';
import { StatusPill } from '../shared/StatusPill';
import { OverlayApp } from '../overlay/OverlayApp';
import { RecordView } from '../record/RecordView';
import { installFakeAccountWorld, ok, refused } from '../testing/fakeService';
import { installFakeIpc } from '../testing/fakeIpc';
import { fakePage, renderWithPage } from '../testing/page';
import { UpdateDialog } from '../update/UpdateDialog';

const HOSTILE = '<img src="x" onerror="window.__owned = 1"><script>window.__owned = 1</script><b>bold</b>';

declare global {
  interface Window {
    __owned?: number;
  }
}

// Nothing the hostile text carries became an element, and the text itself is on screen.
function expectShownAsText(container: HTMLElement) {
  expect(container.querySelector('script, b, img[src="x"]')).toBeNull();
  expect(container.textContent).toContain(HOSTILE);
  expect(window.__owned).toBeUndefined();
}

beforeEach(() => {
  delete window.__owned;
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__VOXALUNE_IPC__;
});

describe('service text is shown as text', () => {
  it('in the update notice: the version and the release notes', () => {
    const { container } = render(
      <UpdateDialog info={{ update_type: 'optional', latest_version: HOSTILE, release_notes: [HOSTILE] }} />,
    );
    expectShownAsText(container);
    expect(screen.getAllByText(HOSTILE, { exact: false }).length).toBeGreaterThan(1);
  });

  it("in the sign-in screen: the service's message", async () => {
    const { service } = installFakeAccountWorld();
    service.on('POST /auth/login', refused(HOSTILE));
    const user = userEvent.setup();
    const { container } = render(<AuthScreen onSignedIn={() => undefined} />);
    await user.type(screen.getByLabelText(/email/i), 'rona@example.test');
    await user.type(screen.getByLabelText(/password/i), 'secret-password');
    await user.click(screen.getByRole('button', { name: 'Sign In' }));
    await screen.findByText(HOSTILE);
    expectShownAsText(container);
  });

  it('in the Record tab, the banner and the pill: an answer, an error text and a profile name', () => {
    installFakeIpc();
    const page = fakePage({
      lastResult: HOSTILE,
      error: `Agent error: ${HOSTILE}`,
      agent: { armed: false, agentMode: false, processingLabel: HOSTILE, profiles: [] },
    });
    for (const ui of [<RecordView key="r" />, <ErrorBanner key="e" />, <StatusPill key="p" />]) {
      const { container, unmount } = renderWithPage(ui, page);
      expectShownAsText(container);
      unmount();
    }
  });

  it('in the History tab: an agent answer', () => {
    installFakeIpc();
    const { container } = renderWithPage(
      <HistoryView />,
      fakePage({
        history: [{ text: HOSTILE, timestamp: 1_767_000_000, word_count: 3, processing_ms: null, is_agent_response: true }],
      }),
    );
    expectShownAsText(container);
  });

  it('in My Agent: a profile name and instruction', async () => {
    const { service } = installFakeAccountWorld({ 'vl:token': 'token' });
    service.on('GET /agent/profiles', ok({ profiles: [{ id: 1, name: HOSTILE, instruction: HOSTILE, sort_order: 0 }] }));
    const { container } = renderWithPage(<AgentPanel />);
    await waitFor(() => expect(screen.getAllByText(HOSTILE).length).toBe(2));
    expectShownAsText(container);
  });

  it("on the overlay: the profile name of the agent at work", async () => {
    const ipc = installFakeIpc();
    const { container } = render(<OverlayApp />);
    await waitFor(() => expect(ipc.callsOf('plugin:event|listen').length).toBeGreaterThanOrEqual(3));
    act(() => ipc.emit('agent-thinking', { label: HOSTILE }));
    expectShownAsText(container);
  });
});
