import { describe, expect, it } from 'vitest';
import { classifyEvent, fixTimeText, formatDayName, groupEvents } from '../src/features/panels/events';

describe('classifyEvent', () => {
  it.each([
    [{ type: 'donate' }, 'donate'],
    [{ type: 'RECARGA premiada' }, 'donate'],
    [{ title: 'Recarga em dobro', name: 'double hit' }, 'donate'],
    [{ name: 'Double Hit' }, 'double'],
    [{ type: 'hit' }, 'hit'],
    [{ name: 'White Hitter' }, 'hit'],
    [{ name: 'Arena', type: null, title: undefined }, 'teleport'],
    [{}, 'teleport'],
  ])('%j is %s', (item, type) => {
    expect(classifyEvent(item)).toBe(type);
  });
});

describe('formatDayName', () => {
  it.each([
    ['sabado', 'Sábado'],
    ['SÁBADO', 'Sábado'],
    ['SABADO', 'Sábado'],
    ['Sábado', 'Sábado'],
    ['domingo', 'Domingo'],
    ['DOMINGO', 'Domingo'],
    ['segunda', 'segunda'],
    ['Terça', 'Terça'],
    ['sabados', 'sabados'],
    ['', ''],
  ])('%j -> %j', (day, shown) => {
    expect(formatDayName(day)).toBe(shown);
  });
});

describe('fixTimeText', () => {
  it.each([
    ['19:00 ate 21:00', '19:00 até 21:00'],
    ['19:00 ATE 21:00', '19:00 até 21:00'],
    ['Ate 21h', 'até 21h'],
    ['das 8h-ate-9h', 'das 8h-até-9h'],
    ['ate', 'até'],
    ['ate ate', 'até até'],
    // Part of a longer word or joined to a digit or underscore: left alone.
    ['late 19:00', 'late 19:00'],
    ['ated 1', 'ated 1'],
    ['1ate2', '1ate2'],
    ['_ate', '_ate'],
    // "até" read as Windows-1252 once and twice.
    ['19:00 atÃ© 21:00', '19:00 até 21:00'],
    ['19:00 ATÃ© 21:00', '19:00 até 21:00'],
    ['19:00 atÃƒÂ© 21:00', '19:00 até 21:00'],
    ['já até', 'já até'],
    ['', ''],
  ])('%j -> %j', (time, shown) => {
    expect(fixTimeText(time)).toBe(shown);
  });
});

describe('groupEvents', () => {
  it('merges events of one type over the same days, ignoring letter case', () => {
    const groups = groupEvents([
      { id: 'a', type: 'double', days: ['Sabado', 'Domingo'], times: ['10:00', '12:00', '10:00'], description: 'first' },
      { id: 'b', type: 'double', days: ['sabado', 'DOMINGO'], times: ['14:00', '12:00'], description: 'second' },
      { id: 'c', type: 'double', days: ['sabado', 'DOMINGO'], time: '20:00 ate 22:00' },
    ]);
    expect(groups).toEqual([
      {
        id: 'a',
        type: 'double',
        days: ['Sabado', 'Domingo'],
        times: ['10:00', '12:00', '14:00', '20:00 até 22:00'],
        description: 'first',
      },
    ]);
  });

  it('keeps repeats within one item until another joins it', () => {
    const [group] = groupEvents([{ type: 'hit', days: ['x'], times: ['1', '1'] }]);
    expect(group.times).toEqual(['1', '1']);
  });

  it.each([
    [
      'donations of the same title in any letter case form one group',
      [
        { type: 'donate', title: 'Recarga Premiada', time: '10h' },
        { type: 'donate', title: 'RECARGA PREMIADA', time: '11h' },
      ],
      [['donate', ['10h', '11h']]],
    ],
    [
      'a donation is keyed by title, falling back to name',
      [
        { type: 'donate', name: 'Bonus' },
        { type: 'donate', title: 'bonus' },
        { type: 'donate' },
      ],
      [
        ['donate', []],
        ['donate', []],
      ],
    ],
    [
      'a donation and a hit event on the same days stay apart',
      [
        { type: 'donate', days: ['sabado'], times: ['10h'] },
        { type: 'hit', days: ['sabado'], times: ['10h'] },
      ],
      [
        ['donate', ['10h']],
        ['hit', ['10h']],
      ],
    ],
    [
      'absent, null and empty days share one key',
      [
        { type: 'hit', times: ['1'] },
        { type: 'hit', days: null, times: ['2'] },
        { type: 'hit', days: [], times: ['3'] },
        { type: 'teleport', days: ['seg'], time: '' },
      ],
      [
        ['hit', ['1', '2', '3']],
        ['teleport', []],
      ],
    ],
    [
      'an empty list of times falls back to the single time',
      [{ type: 'hit', days: ['qua'], times: [], time: '21:00' }],
      [['hit', ['21:00']]],
    ],
  ])('%s', (_name, items, expected) => {
    expect(groupEvents(items).map((group) => [group.type, group.times])).toEqual(expected);
  });

  it('returns groups in first-seen order', () => {
    const groups = groupEvents([
      { name: 'b', type: 'hit', days: ['b'] },
      { name: 'a', type: 'hit', days: ['a'] },
      { name: 'b2', type: 'hit', days: ['B'] },
    ]);
    expect(groups.map((group) => group.name)).toEqual(['b', 'a']);
  });

  it('leaves the items it was given untouched', () => {
    const first = { type: 'hit', days: ['a'], times: ['1'] };
    groupEvents([first, { type: 'hit', days: ['a'], times: ['2'] }]);
    expect(first).toEqual({ type: 'hit', days: ['a'], times: ['1'] });
  });
});
