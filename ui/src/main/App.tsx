import { useEffect, useState } from 'react';

import { bridge, useBridgeEvent, type RecordingStatus } from '../bridge';

// The main page. For now: the logo and the dictation status.
export function App() {
  const [status, setStatus] = useState<RecordingStatus>('idle');

  useEffect(() => {
    bridge.getStatus().then(setStatus, () => undefined);
  }, []);
  useBridgeEvent('status-changed', setStatus);

  return (
    <main className="app">
      <img className="app-logo" src="/logo.svg" alt="Voxalune" width={280} height={64} />
      <p className="app-status" data-status={status}>
        {status}
      </p>
    </main>
  );
}
