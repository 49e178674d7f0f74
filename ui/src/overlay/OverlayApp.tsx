import { useEffect, useState } from 'react';

import { useBridgeEvent, type AgentThinking, type RecordingStatus } from '../bridge';
import { AgentPill } from './AgentPill';
import { pillKind, smoothLevel } from './overlayModel';
import { ProcessingPill } from './ProcessingPill';
import { RecordingPill } from './RecordingPill';

// The overlay page: one pill for what the dictation is doing, nothing when idle. It only
// listens; the native side shows and hides the window.
export function OverlayApp() {
  const [status, setStatus] = useState<RecordingStatus>('idle');
  const [level, setLevel] = useState(0);
  const [seconds, setSeconds] = useState(0);
  const [agentLabel, setAgentLabel] = useState<string | null>(null);

  useBridgeEvent('status-changed', (value) => {
    setStatus(value);
    // The next recording then starts drawn at 0:00, not at the last one's time.
    if (value !== 'recording') {
      setLevel(0);
      setSeconds(0);
    }
  });
  useBridgeEvent('audio-level', (value) => {
    if (typeof value !== 'number' || !Number.isFinite(value)) return;
    setLevel((current) => smoothLevel(current, value));
  });
  useBridgeEvent('agent-thinking', (value: AgentThinking) => {
    const label = typeof value?.label === 'string' ? value.label : null;
    setAgentLabel(label);
  });

  // Every recording counts from 0:00: the seconds went back to 0 when the status last left
  // "recording".
  useEffect(() => {
    if (status !== 'recording') return;
    const timer = setInterval(() => setSeconds((s) => s + 1), 1000);
    return () => clearInterval(timer);
  }, [status]);

  if (agentLabel !== null) return <AgentPill label={agentLabel} />;
  switch (pillKind(agentLabel, status)) {
    case 'recording':
      return <RecordingPill level={level} seconds={seconds} />;
    case 'processing':
      return <ProcessingPill />;
    default:
      return null;
  }
}
