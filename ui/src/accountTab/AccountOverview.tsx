// The Account tab's "Overview": who is signed in, this month's usage, the activity of a period,
// the latest app sessions and the sign-out.
import { useState } from 'react';

import { getAccountSummary, getStats, type AccountSummary, type AppSession, type Period, type Stats } from '../account';
import { usePage } from '../shared/PageContext';
import {
  formatAverageProcessing,
  formatCount,
  formatDate,
  formatSessionDuration,
  formatTimeSaved,
  timeSavedSeconds,
} from '../shared/format';
import { LoadingLabel, Spinner } from '../shared/Spinner';
import { useReadWhenShown } from '../shared/useReadWhenShown';
import { ActivityChart } from './ActivityChart';
import { Avatar, initialOf } from './Avatar';

// The summary as read when the tab opens: loading, its data, or the text of its failure.
type SummaryState = { kind: 'loading' } | { kind: 'loaded'; data: AccountSummary } | { kind: 'failed'; message: string };

const PERIODS: { id: Period; label: string }[] = [
  { id: 'week', label: 'Week' },
  { id: 'month', label: 'Month' },
  { id: 'year', label: 'Year' },
];

const RECENT_SESSIONS = 3;

export function AccountOverview({ onEditProfile }: { onEditProfile(): void }) {
  const { user } = usePage();
  // Both reads start when the tab opens; the activity card waits for the summary only to be shown.
  const summary = useSummary();
  const [period, setPeriod] = useState<Period>('week');
  const stats = useStats(period);
  return (
    <div className="account-overview">
      <div className="account-card account-profile">
        <Avatar src={user?.avatar} initial={initialOf(user?.name)} size={56} />
        <div className="account-profile-text">
          <div className="account-name">{user?.name || '—'}</div>
          <div className="account-email">{user?.email || '—'}</div>
        </div>
        <button type="button" className="account-button" onClick={onEditProfile}>
          Edit Profile
        </button>
      </div>

      {summary.kind === 'failed' && (
        <div className="account-error" role="alert">
          {summary.message}
        </div>
      )}
      {summary.kind === 'loading' && <LoadingLabel text="Loading your stats…" />}
      {summary.kind === 'loaded' && summary.data.usage_this_month && <MonthTiles usage={summary.data.usage_this_month} />}
      {summary.kind !== 'loading' && <ActivityCard period={period} onPeriod={setPeriod} {...stats} />}
      {summary.kind === 'loaded' && summary.data.recent_sessions && summary.data.recent_sessions.length > 0 && (
        <RecentSessions sessions={summary.data.recent_sessions.slice(0, RECENT_SESSIONS)} />
      )}
      <SignOutButton />
    </div>
  );
}

function useSummary(): SummaryState {
  const [summary, setSummary] = useState<SummaryState>({ kind: 'loading' });
  useReadWhenShown(
    getAccountSummary,
    (reply) => {
      if (reply.success && reply.data) setSummary({ kind: 'loaded', data: reply.data });
      else setSummary({ kind: 'failed', message: reply.message || 'Could not load your account.' });
    },
    { failed: () => setSummary({ kind: 'failed', message: 'Could not connect to server.' }) },
  );
  return summary;
}

// A figure with its label under it: the month's tiles and the activity card's figures.
function Stat({ label, value, kind }: { label: string; value: string; kind: 'tile' | 'figure' }) {
  return (
    <div className={`account-${kind}`}>
      <div className={`account-${kind}-value`}>{value}</div>
      <div className={`account-${kind}-label`}>{label}</div>
    </div>
  );
}

function MonthTiles({ usage }: { usage: NonNullable<AccountSummary['usage_this_month']> }) {
  return (
    <>
      <h3 className="account-heading">THIS MONTH</h3>
      <div className="account-tiles">
        <Stat kind="tile" label="Transcriptions" value={formatCount(usage.entries)} />
        <Stat kind="tile" label="Words dictated" value={formatCount(usage.words)} />
        <Stat kind="tile" label="Time saved" value={formatTimeSaved(timeSavedSeconds(usage.words, usage.processing_ms))} />
        <Stat kind="tile" label="AI enhanced" value={`${formatCount(usage.enhanced_entries)} runs`} />
      </div>
    </>
  );
}

// The statistics of the chosen period, read on open and on every change of period. A failed
// read keeps the figures that were shown; a reply to a period no longer chosen is dropped.
function useStats(period: Period): { stats: Stats | null; loading: boolean } {
  const [stats, setStats] = useState<Stats | null>(null);
  const [loading, setLoading] = useState(true);
  // Each change of period is loading again until its read answers.
  const [loadingFor, setLoadingFor] = useState(period);
  if (loadingFor !== period) {
    setLoadingFor(period);
    setLoading(true);
  }
  useReadWhenShown(
    () => getStats(period),
    (reply) => {
      if (reply.success && reply.data?.totals) setStats(reply.data);
      setLoading(false);
    },
    { failed: () => setLoading(false), key: period },
  );
  return { stats, loading };
}

interface ActivityCardProps {
  period: Period;
  onPeriod(period: Period): void;
  stats: Stats | null;
  loading: boolean;
}

function ActivityCard({ period, onPeriod, stats, loading }: ActivityCardProps) {
  return (
    <>
      <h3 className="account-heading">ACTIVITY</h3>
      <div className="account-card account-activity">
        <div className="account-periods" role="group" aria-label="Period">
          {PERIODS.map((p) => (
            <button
              key={p.id}
              type="button"
              aria-pressed={period === p.id}
              className={period === p.id ? 'account-period active' : 'account-period'}
              onClick={() => onPeriod(p.id)}
            >
              {p.label}
            </button>
          ))}
        </div>
        {loading ? (
          <LoadingLabel />
        ) : stats ? (
          <>
            <div className="account-figures">
              <Stat kind="figure" label="Words" value={formatCount(stats.totals.words)} />
              <Stat kind="figure" label="Saved" value={formatTimeSaved(timeSavedSeconds(stats.totals.words, stats.totals.processing_ms))} />
              <Stat
                kind="figure"
                label="Avg"
                value={stats.totals.entries === 0 ? '—' : formatAverageProcessing(stats.totals.processing_ms / stats.totals.entries)}
              />
            </div>
            {stats.buckets?.length ? <ActivityChart stats={stats} /> : <p className="account-muted">No activity yet.</p>}
          </>
        ) : (
          <p className="account-muted">No data available.</p>
        )}
      </div>
    </>
  );
}

const PLATFORM_MARKS: Record<string, string> = { macos: '🍎', windows: '🪟' };

function RecentSessions({ sessions }: { sessions: AppSession[] }) {
  return (
    <>
      <h3 className="account-heading">RECENT SESSIONS</h3>
      <ul className="account-card account-sessions">
        {sessions.map((s) => (
          <li key={s.session_uuid} className="account-session">
            <span className="account-session-mark" aria-label={s.platform}>
              {PLATFORM_MARKS[s.platform] ?? '🐧'}
            </span>
            <span className="account-session-date">{formatDate(s.started_at)}</span>
            <span className="account-session-version">v{s.app_version}</span>
            {s.ended_at && <SessionDuration startedAt={s.started_at} endedAt={s.ended_at} />}
          </li>
        ))}
      </ul>
    </>
  );
}

function SessionDuration({ startedAt, endedAt }: { startedAt: string; endedAt: string }) {
  const seconds = (Date.parse(endedAt) - Date.parse(startedAt)) / 1000;
  if (!Number.isFinite(seconds)) return null;
  return <span className="account-session-duration">{formatSessionDuration(seconds)}</span>;
}

function SignOutButton() {
  const { signOut } = usePage();
  const [busy, setBusy] = useState(false);
  const run = async () => {
    setBusy(true);
    try {
      await signOut();
    } finally {
      setBusy(false);
    }
  };
  return (
    <button type="button" className="account-signout" disabled={busy} onClick={run}>
      {busy ? (
        <>
          <Spinner size={14} /> Signing out…
        </>
      ) : (
        'Sign Out'
      )}
    </button>
  );
}
