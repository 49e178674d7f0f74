// The small label at the header's right: what the dictation and the agent are doing.
import type { RecordingStatus } from '../bridge';
import { agentThinkingText } from './format';
import { usePage } from './PageContext';

export type PillTone = 'agent' | 'idle' | 'recording' | 'processing';

// The agent's label while it answers; else "Ready", "Recording", "Processing" (★ forms in agent mode).
export function pillState(
  status: RecordingStatus,
  agentMode: boolean,
  processingLabel: string | null,
): { text: string; tone: PillTone; dot: boolean } {
  if (processingLabel !== null) return { text: agentThinkingText(processingLabel), tone: 'agent', dot: true };
  if (status === 'recording') {
    return agentMode ? { text: '★ Recording', tone: 'agent', dot: true } : { text: 'Recording', tone: 'recording', dot: true };
  }
  if (status === 'processing') {
    return agentMode ? { text: '★ Transcribing…', tone: 'agent', dot: false } : { text: 'Processing', tone: 'processing', dot: false };
  }
  return { text: 'Ready', tone: 'idle', dot: false };
}

export function StatusPill() {
  const { status, agent } = usePage();
  const pill = pillState(status, agent.agentMode, agent.processingLabel);
  return (
    <span className={`status-pill status-pill-${pill.tone}`} role="status">
      {pill.dot && <span className="status-dot vl-blink" aria-hidden="true" />}
      {pill.text}
    </span>
  );
}
