import { ExternalLink } from 'lucide-react';
import { invoke } from '../../shared/shell';
import { isSet, textOf, type FeedItem } from './feeds';

export function NewsCard({ item }: { item: FeedItem }) {
  const title = textOf(item.title ?? item.name) ?? 'Noticia';
  const meta = [item.category, item.date].filter(isSet).map(String).join(' - ') || 'Info';
  const url = isSet(item.url) ? String(item.url) : undefined;
  const text = textOf(item.summary ?? item.description) ?? '';

  const open = () => {
    // A link the launcher refuses simply does nothing here.
    if (url) invoke('open_url', { url }).catch(() => {});
  };

  return (
    <button
      type="button"
      className="newsCard"
      title={url ? `Abrir ${title}` : title}
      onClick={open}
    >
      <span className="cardMeta">{meta}</span>
      <strong>{title}</strong>
      <p>{text}</p>
      {url && <ExternalLink className="cardActionIcon" size={15} />}
    </button>
  );
}
