import { CalendarClock, Newspaper, Swords } from 'lucide-react';
import { BossCard } from './BossCard';
import { ContentPanel } from './ContentPanel';
import { EventCard } from './EventCard';
import { groupEvents } from './events';
import { feedItems, feedOf, itemKeys } from './feeds';
import { NewsCard } from './NewsCard';

/** The three panels; `feeds` is the reply of `get_content`, whatever its shape. */
export function ContentGrid({ feeds }: { feeds: unknown }) {
  const news = feedOf(feeds, 'news');
  const events = feedOf(feeds, 'events');
  const bosses = feedOf(feeds, 'bosses');

  return (
    <section className="contentGrid">
      <ContentPanel
        title="Noticias"
        icon={Newspaper}
        feed={news}
        cards={() => {
          const items = feedItems(news).slice(0, 3);
          const keys = itemKeys(items, false);
          return items.map((item, index) => <NewsCard key={keys[index]} item={item} />);
        }}
      />
      <ContentPanel
        title="Eventos"
        icon={CalendarClock}
        feed={events}
        cards={() => {
          const groups = groupEvents(feedItems(events)).slice(0, 5);
          const keys = itemKeys(groups, true);
          return groups.map((group, index) => <EventCard key={keys[index]} group={group} />);
        }}
      />
      <ContentPanel
        title="Bosses"
        icon={Swords}
        feed={bosses}
        cards={() => {
          const items = feedItems(bosses).slice(0, 5);
          const keys = itemKeys(items, true);
          return items.map((item, index) => <BossCard key={keys[index]} item={item} />);
        }}
      />
    </section>
  );
}
