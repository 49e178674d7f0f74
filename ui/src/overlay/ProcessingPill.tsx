import { AMBER, borderColor, glowColor } from './overlayModel';
import { Pill, PulseDots, RingSpinner } from './Pill';

export function ProcessingPill() {
  return (
    <Pill kind="processing" border={borderColor(0)} glow={glowColor(AMBER, 0)}>
      <RingSpinner color="#FF9A3C" track={`rgba(${AMBER}, 0.2)`} period="0.75s" />
      <span className="processing-label">Processing</span>
      <PulseDots color="#FF9A3C" />
    </Pill>
  );
}
