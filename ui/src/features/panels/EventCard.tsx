import { Clock3 } from 'lucide-react';
import { classifyEvent, eventTimes, formatDayName, type EventGroup } from './events';
import { shownText, shownTimes, textListOf, textOf } from './feeds';

const BADGES = { hit: 'HIT', donate: 'DONATE', double: 'DOUBLE', teleport: 'TELEPORT' } as const;

function dayText(group: EventGroup, type: keyof typeof BADGES): string {
  const days = textListOf(group.days);
  if (days === undefined) return 'Evento';
  return days
    .map(formatDayName)
    .join(type === 'double' ? '/' : ' / ');
}

export function EventCard({ group }: { group: EventGroup }) {
  const type = classifyEvent(group);
  const donate = type === 'donate';
  const title = shownText(
    donate ? (textOf(group.title) ?? textOf(group.name) ?? 'Recarga Premiada') : dayText(group, type),
  );
  const times = shownTimes(eventTimes(group));

  return (
    <article className={`eventCard ${type}Event`}>
      <div className="eventDayBadge">{BADGES[type]}</div>
      <div className="eventInfo">
        <strong>{title}</strong>
        {donate ? (
          <p className="eventDescription">
            {shownText(textOf(group.description) ?? textOf(group.summary) ?? 'Informações no discord ou site')}
          </p>
        ) : (
          <div className="eventTimes">
            {(times.length > 0 ? times : ['Horário a confirmar']).map((time, index) => (
              <span className="timeChip" key={`${index}:${time}`}>
                <Clock3 size={13} />
                {shownText(time)}
              </span>
            ))}
          </div>
        )}
      </div>
    </article>
  );
}
