// The Record tab: the record button with its rings, the timer, the year's time saved, the guide
// and the last result.
import type { CSSProperties, PointerEvent } from 'react';

import { bridge } from '../bridge';
import { CheckIcon, MicIcon, WarningIcon } from '../shared/icons';
import { useLive, usePage } from '../shared/PageContext';
import { recordingTime } from '../shared/pageRules';
import { agentThinkingText, formatCount, hoursMinutesSeconds, minutesSeconds, timeSavedSeconds } from '../shared/format';
import { CONFIRMATION_MS, useTimedFlag } from '../shared/useTimedFlag';
import './record.css';

// The year's chip needs two dictations and twenty seconds saved.
export function yearChip(totals: { words: number; processing_ms: number; entries: number } | null): string | null {
  if (!totals || totals.entries < 2) return null;
  const saved = timeSavedSeconds(totals.words, totals.processing_ms);
  if (saved < 20) return null;
  return `${hoursMinutesSeconds(saved)} saved`;
}

function HotkeyCap({ hotkey }: { hotkey: string }) {
  return <kbd className="key-cap">{hotkey}</kbd>;
}

function RecordButton() {
  const { status, agent, narrow, start, stop } = usePage();
  const level = useLive('level');
  const recording = status === 'recording';
  const disabled = status === 'processing' || agent.processingLabel !== null;
  const ring: CSSProperties = {
    width: 88 + 28 * level,
    height: 88 + 28 * level,
    opacity: (0.25 + 0.65 * level).toFixed(2),
  };
  const halo: CSSProperties = { width: 84 + 16 * level, height: 84 + 16 * level };
  const button: CSSProperties = { transform: recording ? `scale(${1 + 0.09 * level})` : 'scale(1)' };

  // Push-to-talk in the narrow layout, whatever the recording mode; no action in the wide one.
  const press = (event: PointerEvent<HTMLButtonElement>) => {
    if (!narrow || disabled) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    void start();
  };
  const release = () => {
    if (!narrow || disabled) return;
    void stop();
  };

  return (
    <div className="record-stack">
      {status === 'processing' && <span className="record-disc record-disc-processing" aria-hidden="true" />}
      {agent.processingLabel !== null && <span className="record-disc record-disc-agent" aria-hidden="true" />}
      {recording && <span className="record-halo" style={halo} aria-hidden="true" />}
      {recording && (
        <span
          className="record-ring"
          style={ring}
          role="meter"
          aria-label="Microphone level"
          aria-valuemin={0}
          aria-valuemax={1}
          aria-valuenow={Number(level.toFixed(2))}
        />
      )}
      <button
        type="button"
        className={recording ? 'record-button record-button-live' : 'record-button'}
        aria-label="Microphone"
        aria-pressed={recording}
        disabled={disabled}
        style={button}
        onPointerDown={press}
        onPointerUp={release}
      >
        <MicIcon size={28} />
      </button>
      {agent.agentMode && (
        <span className="record-agent-star" aria-hidden="true">
          ★
        </span>
      )}
    </div>
  );
}

// The recording's time, drawn on its own: a new second re-renders only this.
function RecordTimer() {
  return <span className="record-timer">{recordingTime(useLive('recordingSeconds'))}</span>;
}

function HowToUse({ narrow, hotkey }: { narrow: boolean; hotkey: string }) {
  const steps = narrow
    ? [
        ['Tap & Hold', 'Press and hold the mic button to start recording.'],
        ['Speak Clearly', 'Say anything — Whisper runs fully offline on your device.'],
        ['Release to Copy', 'Your transcribed text is copied to the clipboard, ready to paste anywhere.'],
      ]
    : [
        ['Hold the hotkey', null],
        ['Speak Clearly', 'A live indicator appears. Whisper transcribes fully offline — no internet needed.'],
        ['Release to type', 'Your words are typed directly at your cursor. Works in any app — browser, editor, chat, anywhere.'],
      ];
  return (
    <section className="how-to-use vl-fade-in" aria-labelledby="how-to-use-title">
      <h2 id="how-to-use-title">HOW TO USE</h2>
      <ol>
        {steps.map(([title, text], index) => (
          <li key={title}>
            <span className="how-to-use-number" aria-hidden="true">
              {index + 1}
            </span>
            <div>
              <strong>{title}</strong>
              <p>
                {text ?? (
                  <>
                    Press and hold <HotkeyCap hotkey={hotkey} /> anywhere on your desktop to start recording.
                  </>
                )}
              </p>
            </div>
          </li>
        ))}
      </ol>
    </section>
  );
}

function ResultCard() {
  const { lastResult, lastStats, closeResult } = usePage();
  const [copied, raiseCopied] = useTimedFlag(CONFIRMATION_MS);
  const saved = lastStats ? timeSavedSeconds(lastStats.word_count, lastStats.processing_ms) : 0;

  const copy = () => {
    bridge.copyToClipboard(lastResult).then(raiseCopied, () => undefined);
  };
  const retype = () => {
    bridge.reinjectText(lastResult).catch(() => undefined);
  };

  return (
    <div className="result vl-fade-in">
      <section className="result-card" aria-label="Last result">
        <span className="result-check" aria-hidden="true">
          <CheckIcon size={16} />
        </span>
        <p className="result-text">{lastResult}</p>
        <button type="button" className="result-close" aria-label="Dismiss result" onClick={closeResult}>
          ✕
        </button>
      </section>
      {saved >= 3 && (
        <div className="result-saved">
          <p className="result-saved-main">⚡ You just saved {minutesSeconds(saved)}</p>
          <p className="result-saved-sub">Speaking is {minutesSeconds(saved)} faster than typing this</p>
        </div>
      )}
      <div className="result-actions">
        <button type="button" className={copied ? 'result-action result-action-copied' : 'result-action'} onClick={copy}>
          {copied ? 'Copied!' : 'Copy'}
        </button>
        <button type="button" className="result-action" onClick={retype}>
          Re-type
        </button>
      </div>
    </div>
  );
}

export function RecordView() {
  const page = usePage();
  const { status, agent, narrow, settings, totals, lastResult, speechModelLoaded, selectTab } = page;
  const busy = status === 'recording' || status === 'processing';
  const chip = busy ? null : yearChip(totals);

  return (
    <div className={lastResult ? 'record-view record-view-top' : 'record-view'}>
      {status === 'recording' && (
        <div className="record-timer-row">
          {agent.agentMode && <span className="agent-badge">★ AI Agent</span>}
          <RecordTimer />
        </div>
      )}
      {agent.processingLabel !== null && (
        <p className="record-agent-thinking">
          <span className="status-dot vl-blink" aria-hidden="true" />
          {agentThinkingText(agent.processingLabel)}
        </p>
      )}
      <RecordButton />
      {!narrow && !busy && (
        <p className="record-hint">
          Hold <HotkeyCap hotkey={settings.hotkey} /> to record
        </p>
      )}
      {chip && totals && (
        <p className="saved-chip">
          <span aria-hidden="true">⚡</span> {chip} <span className="saved-chip-words">· {formatCount(totals.words)} words spoken</span>
        </p>
      )}
      {!busy && !lastResult && <HowToUse narrow={narrow} hotkey={settings.hotkey} />}
      {lastResult && <ResultCard />}
      {!speechModelLoaded && (
        <div className="model-notice" role="note">
          <WarningIcon size={16} />
          <span>Voice profile not set up.</span>
          <button type="button" onClick={() => selectTab('settings')}>
            Set up now
          </button>
        </div>
      )}
    </div>
  );
}
