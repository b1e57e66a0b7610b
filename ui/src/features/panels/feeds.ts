/** One item of a feed: free-form JSON published on the content server. */
export type FeedItem = Record<string, unknown>;

/** One feed as `get_content` returns it; before the reply, an empty object. */
export interface Feed {
  items?: unknown;
}

export interface Feeds {
  news: Feed;
  events: Feed;
  bosses: Feed;
}

export const EMPTY_FEEDS: Feeds = { news: {}, events: {}, bosses: {} };

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A feed of the reply, or nothing when the reply is no object. */
export function feedOf(feeds: unknown, kind: keyof Feeds): unknown {
  return isObject(feeds) ? feeds[kind] : undefined;
}

// The feeds are whatever the content server published: an item that is no
// object has nothing a card could show, so it is left out, never passed on.
/** The items of a feed; a feed without a list of items counts as empty. */
export function feedItems(feed: unknown): FeedItem[] {
  const items = isObject(feed) ? feed.items : undefined;
  return Array.isArray(items) ? items.filter(isObject) : [];
}

/**
 * A field as text, or undefined when it is absent, null, or of a shape that
 * has no text (an object or a list, whose conversion could even throw).
 */
export function textOf(value: unknown): string | undefined {
  switch (typeof value) {
    case 'string':
      return value;
    case 'number':
    case 'boolean':
      return String(value);
    default:
      return undefined;
  }
}

// A card is a few lines in a panel 250px high; a feed may still list tens of
// thousands of times for one event or boss, which as chips would take the
// page seconds to lay out. Past this many, a card shows "…" for the rest.
export const TIMES_SHOWN = 24;

/** The times a card shows: the first `TIMES_SHOWN`, then "…" when there are more. */
export function shownTimes(times: string[]): string[] {
  return times.length > TIMES_SHOWN ? [...times.slice(0, TIMES_SHOWN), '…'] : times;
}

// Likewise a single text: a few hundred characters fill a card, while one
// of hundreds of thousands without a blank, broken into lines a box wide,
// takes the page seconds to lay out.
export const TEXT_SHOWN = 300;

/** A text as a card shows it: its first `TEXT_SHOWN` characters, then "…" when longer. */
export function shownText(text: string): string {
  if (text.length <= TEXT_SHOWN) return text;
  // Never half of a character outside the basic plane.
  const end = /[\uD800-\uDBFF]/.test(text[TEXT_SHOWN - 1]) ? TEXT_SHOWN - 1 : TEXT_SHOWN;
  return `${text.slice(0, end)}…`;
}

/** A field that is present and neither empty, zero nor false. */
export function isSet(value: unknown): boolean {
  return value !== undefined && value !== null && Boolean(value);
}

/** A field as text when it is set; undefined otherwise. */
export function setTextOf(value: unknown): string | undefined {
  return isSet(value) ? textOf(value) : undefined;
}

/**
 * A field meant to be a list of texts: its entries that are texts; a lone text
 * counts as a list of one. Undefined when the field is absent, null or of
 * another shape.
 */
export function textListOf(value: unknown): string[] | undefined {
  if (Array.isArray(value)) {
    return value.map(textOf).filter((text): text is string => text !== undefined);
  }
  const text = textOf(value);
  return text === undefined ? undefined : [text];
}

/**
 * The list keys of a list of cards: each item's `id`, else (where allowed) its
 * `name`, else its position; a key already taken falls back to the position too.
 */
export function itemKeys(items: FeedItem[], useName: boolean): string[] {
  const taken = new Set<string>();
  return items.map((item, index) => {
    const id = textOf(item.id) ?? (useName ? textOf(item.name) : undefined);
    const key = id === undefined || taken.has(`=${id}`) ? `#${index}` : `=${id}`;
    taken.add(key);
    return key;
  });
}
