import { agentThinkingText } from '../shared/format';
import { VIOLET } from './overlayModel';
import { Pill, PulseDots, RingSpinner } from './Pill';

// The agent profile at work: violet instead of orange.
export function AgentPill({ label }: { label: string }) {
  return (
    <Pill kind="agent" border={`rgba(${VIOLET}, 0.4)`} glow={`rgba(${VIOLET}, 0.2)`}>
      <RingSpinner color="#9B6DFF" track="rgba(155, 109, 255, 0.2)" period="1s" />
      <span className="agent-label">{agentThinkingText(label)}</span>
      <PulseDots color="#9B6DFF" />
    </Pill>
  );
}
