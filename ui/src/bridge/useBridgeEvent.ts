import { useEffect, useLayoutEffect, useRef } from 'react';

import { listen, type UnlistenFn } from './ipc';
import type { BridgeEvents } from './types';

// Ties one subscription to a native event to the life of a component. The handler always
// sees the component's current render (it is read through a ref at dispatch time), and a
// new handler does not resubscribe; only a change of the event name does.
export function useBridgeEvent<K extends keyof BridgeEvents>(event: K, handler: (payload: BridgeEvents[K]) => void): void;
export function useBridgeEvent(event: keyof BridgeEvents, handler: (payload: never) => void): void {
  type Handler = (payload: unknown) => void;
  const current = useRef(handler as Handler);
  useLayoutEffect(() => {
    current.current = handler as Handler;
  });

  useEffect(() => {
    let active = true;
    const pending: Promise<UnlistenFn | undefined> = listen(event, (record) => {
      if (active) current.current(record.payload);
    }).catch(() => undefined);
    return () => {
      active = false;
      // The subscription may still be on its way: end it once it exists.
      void pending.then((unlisten) => unlisten?.()).catch(() => undefined);
    };
  }, [event]);
}
