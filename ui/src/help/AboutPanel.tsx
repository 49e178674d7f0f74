// The Settings tab's "About": what the program is, what is inside it, and where to read more.
import { APP_VERSION, WEBSITE_URL } from '../account';
import { ExternalLink } from './ExternalLink';
import './help.css';

const INSIDE: { title: string; text: string }[] = [
  {
    title: 'Offline Dictation',
    text: 'Hold your hotkey, speak, release. Your words are typed at your cursor in any app — VS Code, Gmail, Slack, Terminal. 100% on your device, no internet.',
  },
  {
    title: 'My Agent',
    text: 'A second hotkey routes your voice through GPT-4, Claude, Gemini, Groq, or a local Ollama model. Say a profile name first — Email, Prompt, Ticket — to activate a system prompt. AI response typed directly at your cursor.',
  },
  {
    title: 'Privacy-First Architecture',
    text: 'Whisper AI runs fully on your CPU — your audio never leaves your device. My Agent calls your AI provider directly from the app, not via our servers. We never see your prompts, responses, or API key.',
  },
  {
    title: '100+ Languages · Any App',
    text: 'Whisper AI supports 100+ languages with auto-detect. Works system-wide in every desktop app — browser, editor, chat, terminal. 6 model tiers from ultra-fast Swift to maximum-accuracy Deep.',
  },
];

const LEARN_MORE: { label: string; path: string }[] = [
  { label: 'How It Works', path: '/#how' },
  { label: 'My Agent Guide', path: '/blog/dictate-to-ai-by-voice' },
  { label: 'FAQ', path: '/#faq' },
  { label: 'Blog & Guides', path: '/blog' },
];

const SITE: { label: string; path: string }[] = [
  { label: 'Website', path: '' },
  { label: 'Features', path: '/#features' },
];

function LinkRows({ links }: { links: { label: string; path: string }[] }) {
  return (
    <ul className="about-links">
      {links.map((link) => (
        <li key={link.label}>
          <ExternalLink href={WEBSITE_URL + link.path} className="about-link-row">
            {link.label}
          </ExternalLink>
        </li>
      ))}
    </ul>
  );
}

export function AboutPanel() {
  return (
    <section className="help-panel about-panel">
      <div className="help-card about-intro">
        <div className="about-mark" aria-hidden="true">
          <MicrophoneMark />
        </div>
        <div>
          <div className="about-title-row">
            <h3 className="about-title">Voxalune</h3>
            <span className="about-live">Live</span>
          </div>
          <div className="about-version">Version {APP_VERSION} · Linux</div>
        </div>
        <p className="about-text">
          Offline voice-to-text and AI dictation for your desktop. Hold a hotkey, speak, and your words appear at the cursor in any app
          — or let My Agent route your voice through GPT-4, Claude, or Ollama. No internet required for dictation.
        </p>
      </div>

      <div className="help-card">
        <h4 className="help-heading">WHAT&apos;S INSIDE</h4>
        <ul className="about-inside">
          {INSIDE.map((item) => (
            <li key={item.title}>
              <div className="about-inside-title">{item.title}</div>
              <div className="about-inside-text">{item.text}</div>
            </li>
          ))}
        </ul>
      </div>

      <div className="help-card">
        <h4 className="help-heading">LEARN MORE</h4>
        <LinkRows links={LEARN_MORE} />
      </div>
      <div className="help-card">
        <LinkRows links={SITE} />
      </div>
    </section>
  );
}

function MicrophoneMark() {
  return (
    <svg width="28" height="28" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round">
      <rect x="9" y="2" width="6" height="12" rx="3" />
      <path d="M5 10a7 7 0 0 0 14 0" />
      <line x1="12" y1="17" x2="12" y2="22" />
      <line x1="8" y1="22" x2="16" y2="22" />
    </svg>
  );
}
