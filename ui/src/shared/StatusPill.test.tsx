import { screen } from '@testing-library/react';
import { expect, it } from 'vitest';

import type { RecordingStatus } from '../bridge';
import { fakePage, renderWithPage } from '../testing/page';
import { StatusPill } from './StatusPill';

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
