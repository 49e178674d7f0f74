import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';

import { installFakeIpc } from '../testing/fakeIpc';
import { App } from './App';

afterEach(() => {
  cleanup();
  delete window.__VOXALUNE_IPC__;
});

it('shows the logo and follows the dictation status', async () => {
  const ipc = installFakeIpc();
  ipc.respond('get_status', () => 'processing');
  render(<App />);

  expect(screen.getByAltText('Voxalune').getAttribute('src')).toBe('/logo.svg');
  expect(await screen.findByText('processing')).toBeTruthy();
  act(() => ipc.emit('status-changed', 'recording'));
  expect(screen.getByText('recording')).toBeTruthy();
});
