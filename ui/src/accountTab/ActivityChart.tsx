// The activity card's bar chart: the last 12 buckets, scaled by the busiest bucket of the reply.
import type { Stats } from '../account';
import { formatCount } from '../shared/format';

export const CHART_BARS = 12;
export const CHART_HEIGHT = 52;
const MIN_BAR = 3;

export interface ChartBar {
  key: string;
  label: string;
  words: number;
  height: number;
  faint: boolean;
}

// Month buckets (YYYY-MM) are labelled with the month's short English name, day buckets
// (YYYY-MM-DD) with the day.
function bucketLabel(bucket: string, bucketType: string): string {
  const [year, month, day] = bucket.split('-');
  if (bucketType !== 'monthly') return day ?? '';
  const date = new Date(Date.UTC(Number(year), Number(month) - 1, 1));
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleDateString('en-US', { month: 'short', timeZone: 'UTC' });
}

// The scale is taken over every bucket, also those that are not drawn.
export function chartBars(stats: Pick<Stats, 'buckets' | 'bucket_type'>): ChartBar[] {
  const scale = Math.max(1, ...stats.buckets.map((b) => b.words));
  return stats.buckets.slice(-CHART_BARS).map((b) => ({
    key: b.bucket,
    label: bucketLabel(b.bucket, stats.bucket_type),
    words: b.words,
    height: Math.max(MIN_BAR, Math.round((b.words / scale) * CHART_HEIGHT)),
    faint: b.words === 0,
  }));
}

export function ActivityChart({ stats }: { stats: Pick<Stats, 'buckets' | 'bucket_type'> }) {
  return (
    <div className="activity-chart" role="list" aria-label="Activity">
      {chartBars(stats).map((bar) => (
        <div key={bar.key} className="activity-chart-column" role="listitem" aria-label={`${bar.label}: ${formatCount(bar.words)} words`}>
          <div className="activity-chart-track" style={{ height: CHART_HEIGHT }}>
            <div className={bar.faint ? 'activity-chart-bar faint' : 'activity-chart-bar'} style={{ height: bar.height }} />
          </div>
          <span className="activity-chart-label">{bar.label}</span>
        </div>
      ))}
    </div>
  );
}
