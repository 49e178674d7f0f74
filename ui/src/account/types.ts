// What the account service answers, as the page reads it.
import type { LlmModel, WhisperModel } from '../bridge';

// Every reply: success, the payload, an error text.
export interface Envelope<T = unknown> {
  success: boolean;
  data?: T;
  message?: string;
}

export interface SignIn {
  token: string;
  userId: number;
  name: string;
  email: string;
}

export interface UserRecord {
  name?: string;
  email?: string;
  avatar?: string | null;
}

export interface UpdateInfo {
  update_type: string;
  latest_version: string;
  release_notes?: string[];
  download_url?: string;
}

export interface ModelUrls {
  whisper?: Partial<Record<WhisperModel, string>>;
  llm?: Partial<Record<LlmModel, { model: string; tokenizer: string }>>;
}

export type Period = 'week' | 'month' | 'year';

export interface Totals {
  words: number;
  processing_ms: number;
  entries: number;
}

export interface Stats {
  totals: Totals;
  buckets: { bucket: string; words: number }[];
  bucket_type: string;
}

export interface AppSession {
  session_uuid: string;
  platform: string;
  app_version: string;
  started_at: string;
  ended_at?: string | null;
}

export interface AccountSummary {
  usage_this_month?: { entries: number; words: number; processing_ms: number; enhanced_entries: number };
  recent_sessions?: AppSession[];
}

export interface TicketSummary {
  id: number | string;
  title: string;
  status: string;
  last_reply_at?: string | null;
}

export interface TicketMessage {
  id: number | string;
  sender_type: string;
  message: string;
  created_at: string;
}

export interface Ticket {
  id: number | string;
  title: string;
  status: string;
  messages: TicketMessage[];
}

export interface AgentProfile {
  id: number | string;
  name: string;
  instruction: string;
  sort_order?: number;
}

export interface AgentSettings {
  hotkey?: string | null;
}

// One dictation, as reported to the service; the keys in this order.
export interface UsageRecord {
  session_uuid: string;
  word_count: number;
  character_count: number;
  processing_ms: number;
  whisper_model: string;
  injection_mode: string;
  language: string;
  enhancement_used: boolean;
  enhancement_model?: string;
}
