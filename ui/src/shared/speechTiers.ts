// The speech model's six quality tiers, written once: the Mode sub-tab lists them as they stand,
// the setup screen shows its own view of them; and which of them the catalogue offers.
import type { WhisperModel } from '../bridge';

export interface QualityTier {
  id: string;
  name: string;
  tagline: string;
  desc: string;
  whisper: WhisperModel;
  storage: string;
  cpuRam: string;
  // The model's file name in the models folder, where a set-up finds a file placed by hand.
  file: string;
  // The setup screen's badge beside the name.
  badge?: string;
}

export const QUALITY_TIERS: readonly QualityTier[] = [
  {
    id: 'swift',
    name: 'Swift',
    tagline: 'Instant. Zero wait.',
    desc: 'Captures what you say the moment you stop speaking. No processing delay — pure, direct output.',
    whisper: 'TinyEn',
    storage: '~40 MB',
    cpuRam: 'Any device',
    file: 'ggml-tiny.en.bin',
  },
  {
    id: 'crisp',
    name: 'Crisp',
    tagline: 'Reliable for everyday use.',
    desc: 'Fast and accurate for conversations, messages and everyday dictation. Your words, clean and direct.',
    whisper: 'BaseEn',
    storage: '~75 MB',
    cpuRam: 'Any device',
    file: 'ggml-base.en.bin',
    badge: 'Great start',
  },
  {
    id: 'clear',
    name: 'Clear',
    tagline: 'Sharp precision for complex speech.',
    desc: 'Handles accents, technical terms and longer sentences with higher accuracy. Best when every word counts.',
    whisper: 'SmallEn',
    storage: '~245 MB',
    cpuRam: '4 GB RAM',
    file: 'ggml-small.en.bin',
  },
  {
    id: 'bright',
    name: 'Bright',
    tagline: 'Professional grade accuracy.',
    desc: 'High-fidelity transcription for professional work, meetings and important content.',
    whisper: 'MediumEn',
    storage: '~770 MB',
    cpuRam: '6 GB RAM · Quad-core+',
    file: 'ggml-medium.en.bin',
  },
  {
    id: 'sharp',
    name: 'Sharp',
    tagline: 'Near-perfect. Fast and thorough.',
    desc: 'Near-perfect accuracy at speed — for technical content, multi-accent speech and demanding dictation.',
    whisper: 'LargeV3Turbo',
    storage: '~875 MB',
    cpuRam: '8 GB RAM · 6-core+',
    file: 'ggml-large-v3-turbo.bin',
  },
  {
    id: 'deep',
    name: 'Deep',
    tagline: 'Maximum accuracy. Nothing missed.',
    desc: 'The highest transcription accuracy available — for multilingual, accented and complex speech.',
    whisper: 'LargeV3',
    storage: '~1.6 GB',
    cpuRam: '12 GB RAM · 8-core+',
    file: 'ggml-large-v3.bin',
  },
];

// The tiers whose model the catalogue offers, in table order; an empty or missing list offers
// them all.
export function offeredTiers<T>(tiers: readonly T[], offered: readonly string[] | null, modelOf: (tier: T) => string): T[] {
  if (!offered || offered.length === 0) return [...tiers];
  return tiers.filter((tier) => offered.includes(modelOf(tier)));
}

// The tier of a speech model; a model outside the table counts as "crisp".
export function currentTier(model: string): QualityTier {
  return QUALITY_TIERS.find((tier) => tier.whisper === model) ?? QUALITY_TIERS[1];
}
