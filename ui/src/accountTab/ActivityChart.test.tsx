import { render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import { ActivityChart, chartBars } from './ActivityChart';

const days = (words: number[]) =>
  words.map((w, i) => ({ bucket: `2026-03-${String(i + 1).padStart(2, '0')}`, words: w }));

describe('chartBars', () => {
  it('draws the last 12 of 20 buckets, scaled by the largest of all 20', () => {
    // The peak (1000) is among the first eight, which are not drawn.
    const words = [5, 1000, 0, 0, 0, 0, 0, 0, 500, 250, 0, 1, 13, 26, 100, 1000, 0, 0, 0, 10];
    const bars = chartBars({ buckets: days(words), bucket_type: 'daily' });
    expect(bars.map((b) => b.label)).toStrictEqual(['09', '10', '11', '12', '13', '14', '15', '16', '17', '18', '19', '20']);
    expect(bars.map((b) => b.height)).toStrictEqual([26, 13, 3, 3, 3, 3, 5, 52, 3, 3, 3, 3]);
    expect(bars.map((b) => b.faint)).toStrictEqual([false, false, true, false, false, false, false, false, true, true, true, false]);
  });

  it('scales all-zero buckets by 1, every bar faint at the least height', () => {
    const bars = chartBars({ buckets: days([0, 0, 0]), bucket_type: 'daily' });
    expect(bars.map((b) => [b.height, b.faint])).toStrictEqual([
      [3, true],
      [3, true],
      [3, true],
    ]);
  });

  it.each([
    ['monthly', ['2025-11', '2025-12', '2026-01'], ['Nov', 'Dec', 'Jan']],
    ['daily', ['2026-02-27', '2026-02-28', '2026-03-01'], ['27', '28', '01']],
    ['weekly', ['2026-03-02'], ['02']],
  ])('labels %s buckets', (bucketType, buckets, labels) => {
    const bars = chartBars({ buckets: buckets.map((bucket) => ({ bucket, words: 1 })), bucket_type: bucketType });
    expect(bars.map((b) => b.label)).toStrictEqual(labels);
  });
});

it('draws one bar a bucket with its label and height', () => {
  render(<ActivityChart stats={{ buckets: [{ bucket: '2026-01', words: 1200 }, { bucket: '2026-02', words: 600 }], bucket_type: 'monthly' }} />);
  const [jan, feb] = within(screen.getByRole('list', { name: 'Activity' })).getAllByRole('listitem');
  expect(jan).toHaveAccessibleName(`Jan: ${(1200).toLocaleString()} words`);
  expect(jan).toHaveTextContent('Jan');
  expect(feb).toHaveTextContent('Feb');
  // The bar is the track's only child: 52 px for the peak, half for half of it.
  expect(jan.firstElementChild?.firstElementChild).toHaveStyle({ height: '52px' });
  expect(feb.firstElementChild?.firstElementChild).toHaveStyle({ height: '26px' });
});
