// The notice of a newer version: forced (no way past it) or optional (until the next load).
import type { UpdateInfo } from '../account';
import { DOWNLOAD_URL } from '../account';
import { openUrl } from '../bridge';
import { CheckIcon } from '../shared/icons';
import './update.css';

export function UpdateDialog({ info, onDismiss }: { info: UpdateInfo; onDismiss?: () => void }) {
  const forced = info.update_type === 'force';
  const version = info.latest_version;
  const notes = Array.isArray(info.release_notes) ? info.release_notes : [];
  return (
    <div className="update-backdrop">
      <div className="update-card vl-fade-in" role="dialog" aria-modal="true" aria-labelledby="update-title">
        <span className={forced ? 'update-badge update-badge-forced' : 'update-badge'}>
          {forced ? 'UPDATE REQUIRED' : 'UPDATE AVAILABLE'}
        </span>
        <h1 id="update-title">{forced ? 'This version is no longer supported' : `Voxalune v${version} is out`}</h1>
        <p className="update-line">
          {forced
            ? `Please update to v${version} to continue using Voxalune.`
            : 'A new version is available with improvements and new features.'}
        </p>
        {notes.length > 0 && (
          <section className="update-notes" aria-label={`WHAT'S IN v${version}`}>
            <h2>WHAT&apos;S IN v{version}</h2>
            <ul>
              {notes.map((note, index) => (
                <li key={index}>
                  <CheckIcon size={14} />
                  <span>{note}</span>
                </li>
              ))}
            </ul>
          </section>
        )}
        <button type="button" className="update-download" onClick={() => void openUrl(info.download_url || DOWNLOAD_URL)}>
          Download v{version}
        </button>
        {forced ? (
          <p className="update-must">You must update to continue using Voxalune.</p>
        ) : (
          <button type="button" className="update-later" onClick={onDismiss}>
            Remind Me Later
          </button>
        )}
      </div>
    </div>
  );
}
