// The speech models the catalogue offers (get_app_models, read once when the view opens);
// null until it answers or when it fails.
import { useState } from 'react';

import { bridge } from '../bridge';
import { useReadWhenShown } from './useReadWhenShown';

export function useOfferedModels(): string[] | null {
  const [models, setModels] = useState<string[] | null>(null);
  useReadWhenShown(bridge.getAppModels, (reply) => {
    if (Array.isArray(reply?.whisper)) setModels(reply.whisper);
  });
  return models;
}
