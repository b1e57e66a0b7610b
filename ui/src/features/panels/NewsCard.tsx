import { ExternalLink } from 'lucide-react';
import { invoke } from '../../shared/shell';
import { setTextOf, shownText, textOf, type FeedItem } from './feeds';

export function NewsCard({ item }: { item: FeedItem }) {
  const title = shownText(textOf(item.title) ?? textOf(item.name) ?? 'Noticia');
  const meta = shownText([setTextOf(item.category), setTextOf(item.date)].filter(Boolean).join(' - ') || 'Info');
  const url = typeof item.url === 'string' && item.url !== '' ? item.url : undefined;
  const text = shownText(textOf(item.summary) ?? textOf(item.description) ?? '');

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
