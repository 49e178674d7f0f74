// The records as they cross between the native side and the pages (snake_case keys).

export type InjectionMode = 'Type' | 'Clipboard' | 'CopyOnly';
export type WhisperModel = 'TinyEn' | 'BaseEn' | 'SmallEn' | 'MediumEn' | 'LargeV3Turbo' | 'LargeV3';
export type LlmModel = 'SmolLM2TinyQ4' | 'SmolLM2TinyQ8' | 'SmolLM2SmallQ4' | 'SmolLM2SmallQ8' | 'Qwen25_05BQ4';
export type RecordingMode = 'Hold' | 'Toggle';
export type RecordingStatus = 'idle' | 'recording' | 'processing';

export interface Settings {
  hotkey: string;
  injection_mode: InjectionMode;
  whisper_model: WhisperModel;
  language: string;
  tone: string;
  sound_enabled: boolean;
  ai_prompt: string;
  recording_mode: RecordingMode;
  agent_hotkey: string | null;
  llm_enabled: boolean;
  llm_model: LlmModel;
  llm_behavior: string;
}

export interface HistoryItem {
  is_agent_response: boolean;
  processing_ms: number | null;
  text: string;
  timestamp: number;
  word_count: number | null;
}

export interface DeviceInfo {
  name: string;
  is_default: boolean;
}

export interface DeepLinkAuth {
  token: string;
  user_id: number;
  name: string;
  email: string;
}

export interface AppModels {
  llm: string[];
  whisper: string[];
}

export interface TranscriptStats {
  processing_ms: number;
  word_count: number;
}

export interface AgentThinking {
  label: string | null;
}

// One chat message of the agent call; the native side passes the list on unchanged.
export interface ChatTextPart {
  type: 'text';
  text: string;
}
export interface ChatMessage {
  role: 'system' | 'user' | 'assistant';
  content: string | ChatTextPart[];
}

// The events the native side sends, with their payloads.
export interface BridgeEvents {
  'hotkey-pressed': null;
  'hotkey-released': null;
  'agent-hotkey-pressed': null;
  'agent-hotkey-released': null;
  'status-changed': RecordingStatus;
  'audio-level': number;
  'transcript-ready': string;
  'transcript-stats': TranscriptStats;
  'download-progress': number;
  'llm-download-progress': number;
  'agent-thinking': AgentThinking;
  'deep-link-login': DeepLinkAuth;
}
