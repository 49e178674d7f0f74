// The usage report after each dictation, and the queue of reports the service did not take.
import type { Settings, TranscriptStats } from '../bridge';
import { auth, KEYS } from './auth';
import { API_BASE } from './config';
import { authHeaders, request, UnauthorizedError } from './request';
import type { UsageRecord } from './types';

export const USAGE_QUEUE_LIMIT = 500;

export const WHISPER_API: Record<string, string> = {
  TinyEn: 'tiny',
  BaseEn: 'base',
  SmallEn: 'small',
  MediumEn: 'medium',
  LargeV3Turbo: 'large-v3-turbo',
  LargeV3: 'large-v3',
};

export const INJECTION_API: Record<string, string> = {
  Type: 'type',
  Clipboard: 'clipboard',
  CopyOnly: 'copy_only',
};

export function buildUsageRecord(
  sessionUuid: string,
  stats: TranscriptStats,
  text: string,
  settings: Settings,
): UsageRecord {
  const record: UsageRecord = {
    session_uuid: sessionUuid,
    word_count: stats.word_count,
    character_count: text.length,
    processing_ms: stats.processing_ms,
    whisper_model: (Object.hasOwn(WHISPER_API, settings.whisper_model) && WHISPER_API[settings.whisper_model]) || 'base',
    injection_mode:
      (Object.hasOwn(INJECTION_API, settings.injection_mode) && INJECTION_API[settings.injection_mode]) || 'type',
    language: settings.language || 'auto',
    enhancement_used: settings.llm_enabled,
  };
  if (settings.llm_enabled) record.enhancement_model = settings.llm_model;
  return record;
}

// The queue in page storage, oldest first; an absent or unreadable value is an empty queue.
export const usageQueue = {
  read(): UsageRecord[] {
    try {
      const parsed: unknown = JSON.parse(localStorage.getItem(KEYS.usageQueue) ?? '[]');
      return Array.isArray(parsed) ? (parsed as UsageRecord[]) : [];
    } catch {
      return [];
    }
  },
  write(records: UsageRecord[]): void {
    localStorage.setItem(KEYS.usageQueue, JSON.stringify(records.slice(-USAGE_QUEUE_LIMIT)));
  },
  add(...records: UsageRecord[]): void {
    usageQueue.write([...usageQueue.read(), ...records]);
  },
  // Records of a flush that stopped go back ahead of anything queued since, keeping the order.
  putBack(records: UsageRecord[]): void {
    usageQueue.write([...records, ...usageQueue.read()]);
  },
  take(): UsageRecord[] {
    const records = usageQueue.read();
    localStorage.removeItem(KEYS.usageQueue);
    return records;
  },
};

// Sends the queued records one by one, oldest first. A reply of any kind counts as sent; at the
// first call that fails, it and the rest go back. A 401 forgot the sign-in and the queue with
// it: nothing goes back then.
export async function flushUsageQueue(): Promise<void> {
  const records = usageQueue.take();
  for (let i = 0; i < records.length; i++) {
    try {
      await request('POST', '/usage', records[i]);
    } catch (error) {
      if (!(error instanceof UnauthorizedError)) usageQueue.putBack(records.slice(i));
      return;
    }
  }
}

// Reports one dictation outside `request`: a 2xx flushes what was queued, anything else (401
// included, which here forgets nothing) queues the record. Callers need not wait for it.
export async function logUsage(record: UsageRecord): Promise<void> {
  if (!(await auth.getToken())) return;
  try {
    const response = await fetch(`${API_BASE}/usage`, {
      method: 'POST',
      headers: await authHeaders(true),
      body: JSON.stringify(record),
    });
    if (response.ok) await flushUsageQueue();
    else usageQueue.add(record);
  } catch {
    usageQueue.add(record);
  }
}
