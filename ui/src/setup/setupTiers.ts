// What the setup screen offers and says: its tiers, the progress messages and the tips.
import type { WhisperModel } from '../bridge';
import { QUALITY_TIERS } from '../shared/speechTiers';

// A tier as the setup screen shows it: named by its model, no description, the storage without
// the tilde.
export interface SetupTier {
  id: WhisperModel;
  name: string;
  tagline: string;
  storage: string;
  cpuRam: string;
  badge?: string;
  // The model's file name in the models folder, where a set-up finds a file placed by hand.
  file: string;
}

export const SETUP_TIERS: readonly SetupTier[] = QUALITY_TIERS.map(({ whisper, name, tagline, storage, cpuRam, badge, file }) => ({
  id: whisper,
  name,
  tagline,
  storage: storage.replace(/^~/, ''),
  cpuRam,
  ...(badge === undefined ? {} : { badge }),
  file,
}));

// Where the models folder is for a desktop user (the program's data folder under the user's
// data directory).
export const MODELS_FOLDER = '~/.local/share/com.voxalune.app/models';

// The selected tier, else the second offered one, else the first (none when nothing is offered).
export function tierToSetUp(offered: readonly SetupTier[], model: string): SetupTier | undefined {
  return offered.find((tier) => tier.id === model) ?? offered[1] ?? offered[0];
}

const PROGRESS_MESSAGES: readonly [number, string][] = [
  [15, 'Warming up your profile…'],
  [40, 'Building your voice engine…'],
  [65, 'Configuring for your device…'],
  [85, 'Almost there…'],
  [98, 'Finishing up…'],
];

export function progressMessage(progress: number): string {
  return PROGRESS_MESSAGES.find(([below]) => progress < below)?.[1] ?? 'Ready in a moment…';
}

export const SETUP_TIPS: readonly { headline: string; body: string }[] = [
  { headline: '3× faster than typing', body: 'Most people type 40 words/min and speak 130. Voxalune bridges that gap instantly.' },
  { headline: 'Everything stays on your device', body: 'No cloud, no servers, no subscriptions. Your voice never leaves your machine.' },
  { headline: 'Works in any app', body: 'Browser, code editor, Slack, email, terminal — wherever you type, Voxalune is with you.' },
  { headline: 'Speak any language', body: 'Switch languages mid-sentence. Multilingual support is built right in.' },
  { headline: 'Your privacy, always', body: 'No audio is ever uploaded. No account needed. Just you and your voice.' },
  { headline: 'From thought to text in seconds', body: 'Speak naturally — Voxalune transcribes, cleans up and types for you.' },
];
