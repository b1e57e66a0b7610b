import { MapPin } from 'lucide-react';
import { listOf, textOf, type FeedItem } from './feeds';

export function BossCard({ item }: { item: FeedItem }) {
  const present = item.times !== undefined && item.times !== null;
  const time = present ? listOf(item.times).join(' / ') : 'Horario a confirmar';
  return (
    <article className="bossCard">
      <div className="bossTime">{time}</div>
      <div className="bossInfo">
        <strong>{textOf(item.name) ?? 'Boss'}</strong>
        <span className="locationRow">
          <MapPin size={14} />
          {textOf(item.map ?? item.description) ?? 'Local a confirmar'}
        </span>
      </div>
    </article>
  );
}
