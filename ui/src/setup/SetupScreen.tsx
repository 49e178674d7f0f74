// The first-run setup screen, shown in place of the main view while no speech model is loaded:
// the tiers to choose from (with the last attempt's failure and the ways on), then the set-up's
// progress; a tip card throughout.
import { useState } from 'react';

import { usePage } from '../shared/PageContext';
import { ProgressBar } from '../shared/ProgressBar';
import { offeredTiers } from '../shared/speechTiers';
import { useOfferedModels } from '../shared/useOfferedModels';
import { MODELS_FOLDER, progressMessage, SETUP_TIERS, SETUP_TIPS, tierToSetUp, type SetupTier } from './setupTiers';
import { useTipCycle } from './useTipCycle';
import './setup.css';

export function SetupScreen() {
  const { settings, downloadProgress, runSetup, setSettings } = usePage();
  const offered = offeredTiers(SETUP_TIERS, useOfferedModels(), (tier) => tier.id);
  // A catalogue that names none of the tiers would leave no way out of this screen.
  const tiers = offered.length > 0 ? offered : SETUP_TIERS;
  const target = tierToSetUp(tiers, settings.whisper_model);
  const tip = useTipCycle(SETUP_TIPS.length);
  // The failure of the last set-up started here, until the next one.
  const [failure, setFailure] = useState<string | null>(null);
  const setUp = async (tier: SetupTier) => {
    setFailure(null);
    setFailure(await runSetup(tier.id));
  };

  return (
    <main className="vl-setup">
      {downloadProgress === null ? (
        <section className="vl-setup-choose vl-fade-in">
          <h1 className="vl-setup-title">Welcome to Voxalune</h1>
          <p className="vl-setup-line">Choose your voice quality. One-time setup — runs 100% offline, nothing leaves your device.</p>
          {failure !== null && target && <SetupFailure failure={failure} tier={target} />}
          <div className="vl-setup-tiers" role="radiogroup" aria-label="Voice quality">
            {tiers.map((tier) => (
              <label key={tier.id} className="vl-setup-tier" data-checked={tier.id === settings.whisper_model}>
                <input
                  type="radio"
                  name="tier"
                  value={tier.id}
                  checked={tier.id === settings.whisper_model}
                  onChange={() => setSettings({ ...settings, whisper_model: tier.id })}
                  aria-label={tier.name}
                />
                <span className="vl-setup-tier-text">
                  <span className="vl-setup-tier-name">
                    {tier.name}
                    {tier.badge && <span className="vl-setup-badge">{tier.badge}</span>}
                  </span>
                  <span className="vl-setup-tier-tagline">{tier.tagline}</span>
                </span>
                <span className="vl-setup-tier-specs">
                  <span>{tier.storage}</span>
                  <span>{tier.cpuRam}</span>
                </span>
              </label>
            ))}
          </div>
          {target && (
            <button type="button" className="vl-setup-button" onClick={() => void setUp(target)}>
              Set Up {target.name}
            </button>
          )}
        </section>
      ) : (
        <section className="vl-setup-progress vl-fade-in">
          <div className="vl-setup-pulse" aria-hidden="true">
            🎙
          </div>
          <h1 className="vl-setup-title">Setting up {target?.name}</h1>
          <p className="vl-setup-line">This only happens once — you&apos;re all set after this.</p>
          <ProgressBar progress={downloadProgress} label={progressMessage(downloadProgress)} />
        </section>
      )}

      <aside className="vl-setup-tip" data-fading={tip.fading} aria-live="polite">
        <strong>{SETUP_TIPS[tip.index].headline}</strong>
        <span>{SETUP_TIPS[tip.index].body}</span>
        <span className="vl-setup-dots" aria-hidden="true">
          {SETUP_TIPS.map((item, i) => (
            <span key={item.headline} className="vl-setup-dot" data-current={i === tip.index} />
          ))}
        </span>
      </aside>
    </main>
  );
}

// Why the set-up did not work, and the two ways on: again, or the file placed by hand (a set-up
// finds a model file that is already in the models folder).
function SetupFailure({ failure, tier }: { failure: string; tier: SetupTier }) {
  return (
    <div className="vl-setup-error" role="alert">
      <strong>The set-up did not work: {failure}</strong>
      <span>
        Press “Set Up {tier.name}” to try again. Or place the model file <code>{tier.file}</code> in the models folder{' '}
        <code>{MODELS_FOLDER}</code> by hand and press “Set Up {tier.name}”, which then uses it.
      </span>
    </div>
  );
}
