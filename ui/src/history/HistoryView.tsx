// The History tab: the local dictation history, newest first, with copy, delete, clear, export
// and the agent for an entry.
import { useEffect, useRef, useState } from 'react';

import { bridge, type HistoryItem } from '../bridge';
import { fetchProfiles, type AgentProfile } from '../account';
import { isConfigured, readAgentCredentials } from '../agent/credentials';
import { usePage } from '../shared/PageContext';
import { minutesSeconds, timeSavedSeconds } from '../shared/format';
import { useReadWhenShown } from '../shared/useReadWhenShown';
import { CONFIRMATION_MS, useTimedFlag } from '../shared/useTimedFlag';
import { AgentDialog } from './AgentDialog';
import { downloadFile, EXPORT_TYPE, exportFileName, exportJson } from './historyExport';
import './history.css';

export const PAGE_SIZE = 20;
const CLEARED_MS = 2000;
const EXPORTED_MS = 2000;
const PRIVACY_CLOSE_MS = 150;

type ClearState = 'idle' | 'confirming' | 'cleared';

function ignore(): void {}

// "⚡ 43s saved", or nothing under 3 seconds or without both numbers.
export function timeSavedLine(entry: HistoryItem): string | null {
  if (entry.word_count === null || entry.processing_ms === null) return null;
  const seconds = timeSavedSeconds(entry.word_count, entry.processing_ms);
  return seconds >= 3 ? `⚡ ${minutesSeconds(seconds)} saved` : null;
}

function ClockIcon() {
  return (
    <svg width="44" height="44" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.5" aria-hidden="true">
      <circle cx="12" cy="12" r="9" />
      <path d="M12 7v5l3 2" strokeLinecap="round" />
    </svg>
  );
}

function ShieldIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <path d="M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z" strokeLinejoin="round" />
    </svg>
  );
}

function CopyIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <rect x="9" y="9" width="11" height="11" rx="2" />
      <path d="M5 15V5a2 2 0 0 1 2-2h8" />
    </svg>
  );
}

// The latest timer of a kind; replaced by the next one and dropped with the tab.
function useTimer(): (run: () => void, ms: number) => void {
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return (run, ms) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(run, ms);
  };
}

function HistoryCard({
  entry,
  copied,
  agentConfigured,
  onCopy,
  onDelete,
  onAgent,
}: {
  entry: HistoryItem;
  copied: boolean;
  agentConfigured: boolean;
  onCopy(): void;
  onDelete(): void;
  onAgent(): void;
}) {
  const saved = timeSavedLine(entry);
  const copyTitle = copied ? 'Copied!' : 'Copy text';
  const agentTitle = 'Process with AI (select profile or use default)';
  return (
    <li className={`history-card${entry.is_agent_response ? ' history-agent' : ''}`}>
      <p className="history-text">
        {entry.is_agent_response && (
          <span className="history-mark" title="AI agent response">
            ★{' '}
          </span>
        )}
        {entry.text}
      </p>
      <div className="history-meta">
        <span>{new Date(entry.timestamp * 1000).toLocaleString()}</span>
        {saved && <span className="history-saved">{saved}</span>}
      </div>
      <div className="history-actions">
        {agentConfigured && (
          <button type="button" className="history-icon history-agent-button" title={agentTitle} aria-label={agentTitle} onClick={onAgent}>
            ★
          </button>
        )}
        <button type="button" className="history-icon" title={copyTitle} aria-label={copyTitle} onClick={onCopy}>
          {copied ? '✓' : <CopyIcon />}
        </button>
        <button type="button" className="history-icon history-delete" title="Delete" aria-label="Delete" onClick={onDelete}>
          ✕
        </button>
      </div>
    </li>
  );
}

export function HistoryView() {
  const { history, reloadHistory, runAgentRequest } = usePage();
  const [visible, setVisible] = useState(PAGE_SIZE);
  const [copiedIndex, setCopiedIndex] = useState<number | null>(null);
  const [clearState, setClearState] = useState<ClearState>('idle');
  const [exported, raiseExported] = useTimedFlag(EXPORTED_MS);
  const [privacyOpen, setPrivacyOpen] = useState(false);
  const [agentConfigured, setAgentConfigured] = useState(false);
  const [dialogEntry, setDialogEntry] = useState<HistoryItem | null>(null);
  const [dialogProfiles, setDialogProfiles] = useState<AgentProfile[]>([]);
  const [profilesLoading, setProfilesLoading] = useState(false);
  const copiedTimer = useTimer();
  const clearedTimer = useTimer();
  const privacyTimer = useTimer();
  const stillShown = useReadWhenShown(readAgentCredentials, (credentials) => setAgentConfigured(isConfigured(credentials)));

  const copy = (index: number) => {
    bridge.copyToClipboard(history[index].text).then(() => {
      setCopiedIndex(index);
      copiedTimer(() => setCopiedIndex(null), CONFIRMATION_MS);
    }, ignore);
  };

  const remove = (index: number) => {
    bridge.deleteHistoryEntry(index).then(() => reloadHistory(), ignore);
  };

  const pressClear = async () => {
    if (clearState !== 'confirming') {
      if (clearState === 'idle') setClearState('confirming');
      return;
    }
    try {
      await bridge.clearHistory();
    } catch {
      setClearState('idle');
      return;
    }
    setClearState('cleared');
    clearedTimer(() => setClearState('idle'), CLEARED_MS);
    setVisible(PAGE_SIZE);
    await reloadHistory();
  };

  const exportHistory = () => {
    downloadFile(exportFileName(new Date()), exportJson(history), EXPORT_TYPE);
    raiseExported();
  };

  const openDialog = (entry: HistoryItem) => {
    setDialogEntry(entry);
    if (!agentConfigured || dialogProfiles.length > 0) return;
    setProfilesLoading(true);
    void fetchProfiles().then((profiles) => {
      if (!stillShown()) return;
      setDialogProfiles(profiles);
      setProfilesLoading(false);
    });
  };

  const choose = (profile?: AgentProfile) => {
    if (!dialogEntry) return;
    void (profile ? runAgentRequest(dialogEntry.text, profile) : runAgentRequest(dialogEntry.text));
    setDialogEntry(null);
  };

  if (history.length === 0) {
    return (
      <div className="history-empty">
        <ClockIcon />
        <p>No transcripts yet</p>
      </div>
    );
  }

  const shown = history.slice(0, visible);
  const hidden = history.length - shown.length;
  const clearLabel = clearState === 'confirming' ? 'Confirm?' : clearState === 'cleared' ? 'Cleared!' : 'Clear all';
  return (
    <div className="history">
      <div className="history-header">
        <div className="history-count">
          <span>
            {history.length} transcript{history.length === 1 ? '' : 's'}
          </span>
          <button
            type="button"
            className="history-icon"
            title="Privacy info"
            aria-label="Privacy info"
            aria-expanded={privacyOpen}
            onClick={() => setPrivacyOpen((open) => !open)}
            onBlur={() => privacyTimer(() => setPrivacyOpen(false), PRIVACY_CLOSE_MS)}
          >
            <ShieldIcon />
          </button>
        </div>
        <div className="history-tools">
          <button type="button" className="history-tool" onClick={exportHistory}>
            {exported ? 'Saved!' : 'Export JSON'}
          </button>
          <button
            type="button"
            className={`history-tool${clearState === 'confirming' ? ' history-confirm' : ''}`}
            onClick={() => void pressClear()}
            onBlur={() => setClearState((state) => (state === 'confirming' ? 'idle' : state))}
          >
            {clearLabel}
          </button>
        </div>
      </div>
      {privacyOpen && (
        <div className="history-privacy vl-fade-in" role="note">
          <strong>100% Private</strong>
          <p>All transcripts are stored locally on your device. Nothing is sent to any server.</p>
        </div>
      )}
      <ul className="history-list" aria-label="Transcripts">
        {shown.map((entry, index) => (
          <HistoryCard
            key={`${entry.timestamp}-${index}`}
            entry={entry}
            copied={copiedIndex === index}
            agentConfigured={agentConfigured}
            onCopy={() => copy(index)}
            onDelete={() => remove(index)}
            onAgent={() => openDialog(entry)}
          />
        ))}
      </ul>
      {hidden > 0 && (
        <button type="button" className="history-more" onClick={() => setVisible((n) => Math.min(n + PAGE_SIZE, history.length))}>
          Load more ({hidden} remaining)
        </button>
      )}
      {dialogEntry && (
        <AgentDialog profiles={dialogProfiles} loading={profilesLoading} onChoose={choose} onClose={() => setDialogEntry(null)} />
      )}
    </div>
  );
}
