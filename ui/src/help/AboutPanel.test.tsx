import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect, it } from 'vitest';

import { APP_VERSION, WEBSITE_URL } from '../account';
import { installFakeIpc } from '../testing/fakeIpc';
import { AboutPanel } from './AboutPanel';

it('names the program, its version and what is inside', () => {
  render(<AboutPanel />);
  expect(screen.getByRole('heading', { name: 'Voxalune' })).toBeInTheDocument();
  expect(screen.getByText(`Version ${APP_VERSION} · Linux`)).toBeInTheDocument();
  expect(screen.getByText('Live')).toBeInTheDocument();
  expect(screen.getByText(/^Offline voice-to-text and AI dictation for your desktop\. .* in any app — or let My Agent/)).toBeInTheDocument();
  for (const title of ['Offline Dictation', 'My Agent', 'Privacy-First Architecture', '100+ Languages · Any App']) {
    expect(screen.getByText(title)).toBeInTheDocument();
  }
});

it('opens each link row on the website', async () => {
  const ipc = installFakeIpc();
  const user = userEvent.setup();
  render(<AboutPanel />);
  for (const name of ['How It Works', 'My Agent Guide', 'FAQ', 'Blog & Guides', 'Website', 'Features']) {
    await user.click(screen.getByRole('link', { name }));
  }
  expect(ipc.callsOf('plugin:opener|open_url').map((c) => c.args.url)).toStrictEqual(
    ['/#how', '/blog/dictate-to-ai-by-voice', '/#faq', '/blog', '', '/#features'].map((path) => WEBSITE_URL + path),
  );
});
