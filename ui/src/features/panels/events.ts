import { isSet, listOf, textOf, type FeedItem } from './feeds';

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
  const { times, time } = item;
  let list: string[] = [];
  if (Array.isArray(times) && times.length > 0) list = listOf(times);
  else if (isSet(time)) list = [String(time)];
  return list.map(fixTimeText);
}

function groupKey(item: FeedItem, type: EventType): string {
  if (type === 'donate') return `donate:${(textOf(item.title ?? item.name) ?? '').toLowerCase()}`;
  return `${type}:${listOf(item.days).join('|').toLowerCase()}`;
}

/** Merges the events of one type over the same days (donations: of the same title). */
export function groupEvents(items: FeedItem[]): EventGroup[] {
  const groups = new Map<string, EventGroup>();
  for (const item of items) {
    const type = classifyEvent(item);
    const key = groupKey(item, type);
    const times = eventTimes(item);
    const group = groups.get(key);
    if (group) {
      group.times = [...new Set([...group.times, ...times])];
    } else {
      groups.set(key, { ...item, type, times });
    }
  }
  return [...groups.values()];
}
