import { MapPin } from 'lucide-react';
import { shownText, shownTimes, textListOf, textOf, type FeedItem } from './feeds';

export function BossCard({ item }: { item: FeedItem }) {
  const times = textListOf(item.times);
  const time = times ? shownText(shownTimes(times).join(' / ')) : 'Horario a confirmar';
  return (
    <article className="bossCard">
      <div className="bossTime">
        <span>{time}</span>
      </div>
      <div className="bossInfo">
        <strong>{shownText(textOf(item.name) ?? 'Boss')}</strong>
        <span className="locationRow">
          <MapPin size={14} />
          {shownText(textOf(item.map) ?? textOf(item.description) ?? 'Local a confirmar')}
        </span>
      </div>
    </article>
  );
}
