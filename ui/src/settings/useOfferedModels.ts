// The speech models the catalogue offers (get_app_models, read once when the view opens);
// null until it answers or when it fails.
import { useEffect, useState } from 'react';

import { bridge } from '../bridge';

export function useOfferedModels(): string[] | null {
  const [models, setModels] = useState<string[] | null>(null);
  useEffect(() => {
    let live = true;
    bridge.getAppModels().then(
      (reply) => {
        if (live && Array.isArray(reply?.whisper)) setModels(reply.whisper);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  return models;
}
