// Storing a whole settings record: natively, then the service's copy of its ten keys.
import { bridge, type Settings } from '../bridge';
import { updateConfig, type ServerConfig } from '../account';

// The keys the account service keeps (not recording_mode, not agent_hotkey).
export function serverConfigOf(settings: Settings): ServerConfig {
  return {
    whisper_model: settings.whisper_model,
    llm_enabled: settings.llm_enabled,
    llm_model: settings.llm_model,
    llm_behavior: settings.llm_behavior,
    injection_mode: settings.injection_mode,
    language: settings.language,
    tone: settings.tone,
    sound_enabled: settings.sound_enabled,
    hotkey: settings.hotkey,
    ai_prompt: settings.ai_prompt,
  };
}

// The service's copy is a background call: not awaited, its failure ignored.
export function sendServerConfig(settings: Settings): void {
  updateConfig(serverConfigOf(settings)).catch(() => undefined);
}

// A rejected command's text: the shell rejects with an Error carrying it, the bridge with a text.
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// save_settings (rejects with the native error), then the service's copy.
export async function storeSettings(settings: Settings): Promise<void> {
  await bridge.saveSettings(settings);
  sendServerConfig(settings);
}
