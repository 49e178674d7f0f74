import { usePage } from '../shared/PageContext';

// The last error of an action the user started, until closed or the next recording.
export function ErrorBanner() {
  const { error, setError } = usePage();
  if (!error) return null;
  return (
    <div className="error-banner" role="alert">
      <span>{error}</span>
      <button type="button" aria-label="Close" onClick={() => setError(null)}>
        ✕
      </button>
    </div>
  );
}
