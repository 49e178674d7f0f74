import { screen } from '@testing-library/react';
import { expect, it } from 'vitest';

import { fakePage, renderWithPage } from '../testing/page';
import { RecordView } from './RecordView';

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
