import { describe, expect, it } from 'vitest';

import { BAR_WEIGHTS, barColor, barHeight, borderColor, glowColor, pillKind, smoothLevel, timerText } from './overlayModel';

describe('level smoothing', () => {
  it('moves three quarters of the way to each new value', () => {
    const once = smoothLevel(0, 1);
    expect(once).toBe(0.75);
    expect(smoothLevel(once, 1)).toBe(0.9375);
    expect(smoothLevel(0.8, 0)).toBeCloseTo(0.2, 10);
  });
});

describe('bar heights', () => {
  it.each([
    [1, 0, 7.62],
    [1, 0.1, 7.62], // below 22 % the bars keep their resting shape
    [1, 1, 24],
    [0.4, 0.5, 6.3],
    [0.4, 1, 9.6],
    [0.4, 0, 4.452],
  ])('weight %f at level %f is %f px', (weight, level, px) => {
    expect(barHeight(weight, level)).toBeCloseTo(px, 10);
  });

  it('runs from orange-red to amber over the nine bars', () => {
    expect(BAR_WEIGHTS).toEqual([0.4, 0.7, 1, 0.75, 0.55, 0.9, 0.65, 0.5, 0.8]);
    expect(barColor(0)).toBe('hsl(20, 95%, 58%)');
    expect(barColor(8)).toBe('hsl(40, 95%, 70%)');
  });
});

describe('timer text', () => {
  it.each([
    [0, '0:00'],
    [9, '0:09'],
    [59, '0:59'],
    [60, '1:00'],
    [75, '1:15'],
    [725, '12:05'],
  ])('%i s reads %s', (seconds, text) => {
    expect(timerText(seconds)).toBe(text);
  });
});

describe('precedence', () => {
  it.each([
    ['Agent', 'recording', 'agent'],
    ['Mail', 'processing', 'agent'],
    ['Mail', 'idle', 'agent'],
    [null, 'recording', 'recording'],
    [null, 'processing', 'processing'],
    [null, 'idle', 'none'],
  ] as const)('label %s with status %s draws %s', (label, status, kind) => {
    expect(pillKind(label, status)).toBe(kind);
  });
});

describe('level colours', () => {
  it('writes the border and glow opacities with two decimals', () => {
    expect(borderColor(0)).toBe('rgba(255, 107, 53, 0.20)');
    expect(borderColor(1)).toBe('rgba(255, 107, 53, 0.50)');
    expect(glowColor('255, 107, 53', 0.5)).toBe('rgba(255, 107, 53, 0.14)');
    expect(glowColor('255, 154, 60', 0)).toBe('rgba(255, 154, 60, 0.08)');
  });
});
