// The Mode sub-tab: the speech model chosen by quality tier, and its set-up.
import type { WhisperModel } from '../bridge';
import { usePage } from '../shared/PageContext';
import { ProgressBar } from '../shared/ProgressBar';
import { currentTier, offeredTiers, QUALITY_TIERS } from '../shared/speechTiers';
import { useOfferedModels } from '../shared/useOfferedModels';

interface ModeTabProps {
  model: WhisperModel;
  onChoose(model: WhisperModel): void;
}

export function ModeTab({ model, onChoose }: ModeTabProps) {
  const { speechModelLoaded, downloadProgress, runSetup } = usePage();
  const tiers = offeredTiers(QUALITY_TIERS, useOfferedModels(), (tier) => tier.whisper);
  const current = currentTier(model);

  return (
    <div className="vl-settings-section">
      <div className="vl-mode-head">
        <div>
          <h3 className="vl-section-title" id="vl-voice-quality">
            Voice Quality
          </h3>
          <p className="vl-field-line">Pick your transcription quality, then optionally enhance it</p>
        </div>
        <span className="vl-badge">
          {current.name}
        </span>
      </div>

      <div role="radiogroup" aria-labelledby="vl-voice-quality" className="vl-tiers">
        {tiers.map((tier) => {
          const isCurrent = tier.id === current.id;
          return (
            <div key={tier.id} className="vl-tier" data-checked={isCurrent}>
              <label className="vl-tier-main">
                <input type="radio" name="base" value={tier.id} checked={isCurrent} onChange={() => onChoose(tier.whisper)} aria-label={tier.name} />
                <span className="vl-tier-text">
                  <span className="vl-tier-name">{tier.name}</span>
                  <span className="vl-tier-tagline">{tier.tagline}</span>
                </span>
                <span className="vl-tier-specs">
                  <span>{tier.storage}</span>
                  <span>🖥 {tier.cpuRam}</span>
                </span>
              </label>
              {isCurrent && (
                <div className="vl-tier-extra">
                  <p className="vl-tier-desc">{tier.desc}</p>
                  {speechModelLoaded ? (
                    <span className="vl-badge vl-badge-ready">✓ Ready</span>
                  ) : (
                    <>
                      <span className="vl-badge vl-badge-setup">Needs setup</span>
                      {downloadProgress !== null ? (
                        <ProgressBar progress={downloadProgress} label={`Setting up ${tier.name}…`} />
                      ) : (
                        <button type="button" className="vl-button-primary" onClick={() => void runSetup(tier.whisper)}>
                          Set up {tier.name}
                        </button>
                      )}
                    </>
                  )}
                </div>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
