// The service's copy of the settings: ten of the keys (not recording_mode, not agent_hotkey),
// taken from the local settings when they are stored and laid over them when the main view starts.
import type { Settings } from '../bridge';

export const SERVER_CONFIG_KEYS = [
  'whisper_model',
  'llm_enabled',
  'llm_model',
  'llm_behavior',
  'injection_mode',
  'language',
  'tone',
  'sound_enabled',
  'hotkey',
  'ai_prompt',
] as const satisfies readonly (keyof Settings)[];

type ServerConfigKey = (typeof SERVER_CONFIG_KEYS)[number];

// The copy as the service keeps it: its texts are any text, not only the names the page knows.
export type ServerConfig = { [K in ServerConfigKey]: Settings[K] extends boolean ? boolean : string };

export function serverConfigOf(settings: Settings): ServerConfig {
  return Object.fromEntries(SERVER_CONFIG_KEYS.map((key) => [key, settings[key]])) as ServerConfig;
}

// The local settings with the server copy's keys laid over them (keys the copy lacks or leaves
// null stay).
export function mergeServerConfig(local: Settings, server: Partial<ServerConfig>): Settings {
  const merged: Record<string, unknown> = { ...local };
  for (const key of SERVER_CONFIG_KEYS) {
    if (server[key] !== undefined && server[key] !== null) merged[key] = server[key];
  }
  return merged as unknown as Settings;
}
