// What the setup screen offers and says: its tiers, the progress messages and the tips.
import type { WhisperModel } from '../bridge';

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

export const SETUP_TIERS: readonly SetupTier[] = [
  { id: 'TinyEn', name: 'Swift', tagline: 'Instant. Zero wait.', storage: '40 MB', cpuRam: 'Any device', file: 'ggml-tiny.en.bin' },
  { id: 'BaseEn', name: 'Crisp', tagline: 'Reliable for everyday use.', storage: '75 MB', cpuRam: 'Any device', badge: 'Great start', file: 'ggml-base.en.bin' },
  { id: 'SmallEn', name: 'Clear', tagline: 'Sharp precision for complex speech.', storage: '245 MB', cpuRam: '4 GB RAM', file: 'ggml-small.en.bin' },
  { id: 'MediumEn', name: 'Bright', tagline: 'Professional grade accuracy.', storage: '770 MB', cpuRam: '6 GB RAM · Quad-core+', file: 'ggml-medium.en.bin' },
  { id: 'LargeV3Turbo', name: 'Sharp', tagline: 'Near-perfect. Fast and thorough.', storage: '875 MB', cpuRam: '8 GB RAM · 6-core+', file: 'ggml-large-v3-turbo.bin' },
  { id: 'LargeV3', name: 'Deep', tagline: 'Maximum accuracy. Nothing missed.', storage: '1.6 GB', cpuRam: '12 GB RAM · 8-core+', file: 'ggml-large-v3.bin' },
];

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
