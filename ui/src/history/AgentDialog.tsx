// The dialog that sends a history entry's text through the agent, with a chosen profile or the
// one the flow picks itself.
import type { AgentProfile } from '../account';

export function AgentDialog({
  profiles,
  loading,
  onChoose,
  onClose,
}: {
  profiles: readonly AgentProfile[];
  loading: boolean;
  onChoose(profile?: AgentProfile): void;
  onClose(): void;
}) {
  return (
    <div className="history-backdrop" onClick={onClose}>
      <div
        className="history-dialog vl-fade-in"
        role="dialog"
        aria-modal="true"
        aria-labelledby="history-dialog-title"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="history-dialog-head">
          <div>
            <h3 id="history-dialog-title">Process with AI</h3>
            <p className="history-muted">Choose a profile or use default</p>
          </div>
          <button type="button" className="history-icon" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </div>
        {loading && <p className="history-muted">Loading profiles…</p>}
        <div className="history-dialog-choices">
          {profiles.map((profile) => (
            <button key={profile.id} type="button" className="history-choice" onClick={() => onChoose(profile)}>
              ★ {profile.name}
            </button>
          ))}
          <button type="button" className="history-choice history-default" onClick={() => onChoose()}>
            Use Default AI
          </button>
        </div>
      </div>
    </div>
  );
}
