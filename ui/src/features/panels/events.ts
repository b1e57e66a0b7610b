import { setTextOf, textListOf, textOf, type FeedItem } from './feeds';

export type EventType = 'donate' | 'double' | 'hit' | 'teleport';

/** An event group: a copy of the group's first item with its type and merged times. */
export type EventGroup = FeedItem & { type: EventType; times: string[] };

export function classifyEvent(item: FeedItem): EventType {
  const text = [item.type, item.name, item.title]
    .map((field) => textOf(field) ?? '')
    .join(' ')
    .toLowerCase();
  if (text.includes('donate') || text.includes('recarga')) return 'donate';
  if (text.includes('double')) return 'double';
  if (text.includes('hit')) return 'hit';
  return 'teleport';
}

export function formatDayName(day: string): string {
  const plain = day
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase();
  if (plain === 'sabado') return 'Sábado';
  if (plain === 'domingo') return 'Domingo';
  return day;
}

// "até" whose UTF-8 bytes were read as Windows-1252 once, and twice.
const MISDECODED_ONCE = /at\u00c3\u00a9/gi;
const MISDECODED_TWICE = /at\u00c3\u0192\u00c2\u00a9/gi;
// Without the u flag, \b sees only ASCII letters, digits and "_" as word characters.
const LONE_ATE = /\bate\b/gi;

export function fixTimeText(time: string): string {
  return time
    .replace(LONE_ATE, 'até')
    .replace(MISDECODED_ONCE, 'até')
    .replace(MISDECODED_TWICE, 'até');
}

/** The times of one event item: its list of `times`, else its one `time`. */
export function eventTimes(item: FeedItem): string[] {
  const times = Array.isArray(item.times) ? (textListOf(item.times) ?? []) : [];
  const time = setTextOf(item.time);
  const list = times.length > 0 ? times : time !== undefined ? [time] : [];
  return list.map(fixTimeText);
}

function groupKey(item: FeedItem, type: EventType): string {
  if (type === 'donate') return `donate:${(textOf(item.title) ?? textOf(item.name) ?? '').toLowerCase()}`;
  return `${type}:${(textListOf(item.days) ?? []).join('|').toLowerCase()}`;
}

interface Merging {
  group: EventGroup;
  // Made when the second item joins: the first item's own repeats stay until then.
  seen?: Set<string>;
}

/** Merges the events of one type over the same days (donations: of the same title). */
export function groupEvents(items: FeedItem[]): EventGroup[] {
  const groups = new Map<string, Merging>();
  for (const item of items) {
    const type = classifyEvent(item);
    const key = groupKey(item, type);
    const times = eventTimes(item);
    const merging = groups.get(key);
    if (!merging) {
      groups.set(key, { group: { ...item, type, times } });
      continue;
    }
    // The group's list grows in place: a feed of many items of one group
    // costs in proportion to its items, not to their square.
    const { group } = merging;
    if (!merging.seen) {
      merging.seen = new Set(group.times);
      group.times = [...merging.seen];
    }
    for (const time of times) {
      if (merging.seen.has(time)) continue;
      merging.seen.add(time);
      group.times.push(time);
    }
  }
  return [...groups.values()].map(({ group }) => group);
}
