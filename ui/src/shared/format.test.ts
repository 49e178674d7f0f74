import { describe, expect, it, vi } from 'vitest';

import {
  agentThinkingText,
  formatAverageProcessing,
  formatClockTime,
  formatCount,
  formatDate,
  formatSessionDuration,
  formatTimeSaved,
  ticketStatus,
  timeSavedSeconds,
} from './format';

describe('time saved', () => {
  it.each([
    [1500, 60_000, 2190, '36m 30s'],
    [10, 20_000, 0, '—'],
    [30, 0, 45, '45s'],
    [2, 1000, 2, '—'],
    [2, 0, 3, '3s'],
    [100, 5_000, 145, '2m 25s'],
  ])('%i words in %i ms save %i s, shown %s', (words, ms, seconds, shown) => {
    expect(timeSavedSeconds(words, ms)).toBe(seconds);
    expect(formatTimeSaved(timeSavedSeconds(words, ms))).toBe(shown);
  });
});

describe('average processing', () => {
  it.each([
    [2400, '2.4s'],
    [50, '0.1s'],
    [59_940, '59.9s'],
    [65_000, '1m 5s'],
    [119_600, '2m 0s'],
    [3_725_400, '62m 5s'],
  ])('%i ms reads %s', (ms, shown) => {
    expect(formatAverageProcessing(ms)).toBe(shown);
  });
});

describe('session duration', () => {
  it.each([
    [3900, '1h 5m'],
    [3600, '1h 0m'],
    [3599.6, '1h 0m'],
    [720, '12m'],
    [779, '12m'],
    [60, '1m'],
    [59, '59s'],
    [0, '0s'],
  ])('%s s reads %s', (seconds, shown) => {
    expect(formatSessionDuration(seconds)).toBe(shown);
  });
});

describe('dates and times', () => {
  it.each([
    ['2026-03-04T12:00:00', 'Mar 4, 2026'],
    ['2025-12-31T23:59:00', 'Dec 31, 2025'],
    [null, '—'],
    [undefined, '—'],
    ['', '—'],
    ['not a date', '—'],
  ])('date of %s reads %s', (value, shown) => {
    expect(formatDate(value)).toBe(shown);
  });

  it.each([
    ['2026-03-04T09:05:00', '09:05 AM'],
    ['2026-03-04T00:30:00', '12:30 AM'],
    ['2026-03-04T13:07:00', '01:07 PM'],
    ['garbage', ''],
  ])('time of %s reads %s', (value, shown) => {
    expect(formatClockTime(value)).toBe(shown);
  });
});

describe('ticket status', () => {
  it.each([
    ['open', 'green', 'Open'],
    ['waiting', 'green', 'Waiting'],
    ['in_progress', 'amber', 'In Progress'],
    ['closed', 'grey', 'Closed'],
    ['', 'green', ''],
  ])('%s is %s "%s"', (status, tone, label) => {
    expect(ticketStatus(status)).toStrictEqual({ tone, label });
  });
});

describe('count', () => {
  it('groups the digits in the page locale, also where the locale would not (POSIX)', () => {
    expect(formatCount(1234)).toMatch(/^1.234$/);
    const toLocaleString = vi.spyOn(Number.prototype, 'toLocaleString');
    try {
      // What a desktop without a language set hands the page.
      toLocaleString.mockImplementation(function (this: number, _locales, options) {
        return new Intl.NumberFormat('en-US-u-va-posix', options).format(this);
      });
      expect(formatCount(1234567)).toBe('1,234,567');
    } finally {
      toLocaleString.mockRestore();
    }
  });
});

describe('agent thinking', () => {
  it('names the agent profile at work', () => {
    expect(agentThinkingText('Agent')).toBe('★ Agent is thinking…');
    expect(agentThinkingText('Mail')).toBe('★ Mail is thinking…');
  });
});
