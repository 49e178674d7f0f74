// One wrapper per native command: the command name, the argument keys, the promise unchanged.
import { invoke } from './ipc';
import type { AppModels, ChatMessage, DeepLinkAuth, DeviceInfo, HistoryItem, RecordingStatus, Settings } from './types';

export const bridge = {
  getStatus: () => invoke<RecordingStatus>('get_status'),
  getSettings: () => invoke<Settings>('get_settings'),
  saveSettings: (settings: Settings) => invoke<null>('save_settings', { newSettings: settings }),
  getHistory: () => invoke<HistoryItem[]>('get_history'),
  deleteHistoryEntry: (index: number) => invoke<null>('delete_history_entry', { idx: index }),
  clearHistory: () => invoke<null>('clear_history'),
  listAudioDevices: () => invoke<DeviceInfo[]>('list_audio_devices'),
  isModelLoaded: () => invoke<boolean>('is_model_loaded'),
  isLlmLoaded: () => invoke<boolean>('is_llm_loaded'),
  isLlmModelDownloaded: () => invoke<boolean>('is_llm_model_downloaded'),
  loadModel: () => invoke<string>('load_model'),
  loadLlmModel: () => invoke<string>('load_llm_model'),
  downloadModel: (url?: string | null) => invoke<string>('download_model', { overrideUrl: url ?? null }),
  downloadLlmModel: (modelUrl?: string | null, tokenizerUrl?: string | null) =>
    invoke<string>('download_llm_model', { overrideUrl: modelUrl ?? null, overrideTokUrl: tokenizerUrl ?? null }),
  deleteLlmModel: () => invoke<null>('delete_llm_model'),
  startRecording: () => invoke<null>('start_recording'),
  stopRecording: () => invoke<string>('stop_recording'),
  playSound: (soundType: string) => invoke<null>('play_sound', { soundType }),
  copyToClipboard: (text: string) => invoke<null>('copy_to_clipboard', { text }),
  reinjectText: (text: string) => invoke<null>('reinject_text', { text }),
  setAgentMode: (enabled: boolean) => invoke<null>('set_agent_mode', { enabled }),
  saveAgentResponse: (text: string) => invoke<null>('save_agent_response', { text }),
  updateHotkey: (newHotkey: string, oldHotkey: string) => invoke<null>('update_hotkey', { newHotkey, oldHotkey }),
  updateAgentHotkey: (newHotkey: string | null) => invoke<null>('update_agent_hotkey', { newHotkey }),
  callAgentApi: (endpoint: string, apiKey: string, model: string, messages: ChatMessage[]) =>
    invoke<string>('call_agent_api', { endpoint, apiKey, model, messages }),
  getPendingDeepLink: () => invoke<DeepLinkAuth | null>('get_pending_deep_link'),
  clearPendingDeepLink: () => invoke<null>('clear_pending_deep_link'),
  getAppModels: () => invoke<AppModels>('get_app_models'),
  emitAgentThinking: (label: string | null) => invoke<null>('emit_agent_thinking', { label }),
};

export type Bridge = typeof bridge;
