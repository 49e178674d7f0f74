// Storing a whole settings record: natively, then the service's copy of its ten keys.
import { bridge, type Settings } from '../bridge';
import { serverConfigOf, updateConfig } from '../account';

// The service's copy is a background call: not awaited, its failure ignored.
export function sendServerConfig(settings: Settings): void {
  updateConfig(serverConfigOf(settings)).catch(() => undefined);
}

// save_settings (rejects with the native error), then the service's copy.
export async function storeSettings(settings: Settings): Promise<void> {
  await bridge.saveSettings(settings);
  sendServerConfig(settings);
}
