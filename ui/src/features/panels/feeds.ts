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

/** The items of a feed; a feed without a list of items counts as empty. */
export function feedItems(feed: Feed | null | undefined): FeedItem[] {
  const items = feed?.items;
  return Array.isArray(items) ? (items as FeedItem[]) : [];
}

/** A field as text, or undefined when it is absent or null. */
export function textOf(value: unknown): string | undefined {
  return value === undefined || value === null ? undefined : String(value);
}

/** A field that is present and neither empty, zero nor false. */
export function isSet(value: unknown): boolean {
  return value !== undefined && value !== null && Boolean(value);
}

/** A field meant to be a list of texts; a lone value counts as a list of one. */
export function listOf(value: unknown): string[] {
  if (value === undefined || value === null) return [];
  return (Array.isArray(value) ? value : [value]).map((entry) => String(entry));
}

/** The list key of a card: the item's `id`, else (where allowed) its `name`, else the position. */
export function itemKey(item: FeedItem, index: number, useName: boolean): string {
  const id = textOf(item.id) ?? (useName ? textOf(item.name) : undefined);
  return id ?? `#${index}`;
}
