import { screen } from '@testing-library/react';
import { expect, it } from 'vitest';

import type { RecordingStatus } from '../bridge';
import { fakePage, renderWithPage } from '../testing/page';
import { StatusPill } from './StatusPill';
import { RecordView } from '../record/RecordView';

it.each<[RecordingStatus, boolean, string | null, string]>([
  ['idle', false, null, 'Ready'],
  ['recording', false, null, 'Recording'],
  ['recording', true, null, '★ Recording'],
  ['processing', false, null, 'Processing'],
  ['processing', true, null, '★ Transcribing…'],
  ['processing', true, 'Agent', '★ Agent is thinking…'],
  ['idle', false, 'Email', '★ Email is thinking…'],
])('%s, agent mode %s, label %s: "%s"', (status, agentMode, processingLabel, text) => {
  const agent = { armed: agentMode, agentMode, processingLabel, profiles: [] };
  renderWithPage(<StatusPill />, fakePage({ status, agent }));
  expect(screen.getByRole('status')).toHaveTextContent(new RegExp(`^${text}$`));
});

it('shows the agent at work on the Record tab: badge, thinking line, a button that waits', () => {
  const agent = { armed: true, agentMode: true, processingLabel: null, profiles: [] };
  const { unmount } = renderWithPage(<RecordView />, fakePage({ status: 'recording', agent, recordingSeconds: 65 }));
  expect(screen.getByText('★ AI Agent')).toBeInTheDocument();
  expect(screen.getByText('1:05')).toBeInTheDocument();
  unmount();
  renderWithPage(<RecordView />, fakePage({ agent: { ...agent, processingLabel: 'Email' } }));
  expect(screen.getByText('★ Email is thinking…')).toBeInTheDocument();
  expect(screen.getByRole('button', { name: 'Microphone' })).toBeDisabled();
});
