import type { ReactNode } from 'react';
import { CalendarClock, Newspaper, Swords } from 'lucide-react';
import { BossCard } from './BossCard';
import { ContentPanel } from './ContentPanel';
import { EmptyFeedText } from './EmptyFeedText';
import { EventCard } from './EventCard';
import { groupEvents } from './events';
import { feedItems, itemKey, type Feeds } from './feeds';
import { NewsCard } from './NewsCard';

function orEmpty(cards: ReactNode[]): ReactNode {
  return cards.length > 0 ? cards : <EmptyFeedText />;
}

export function ContentGrid({ feeds }: { feeds: Feeds }) {
  const news = feedItems(feeds.news).slice(0, 3);
  const events = groupEvents(feedItems(feeds.events)).slice(0, 5);
  const bosses = feedItems(feeds.bosses).slice(0, 5);

  return (
    <section className="contentGrid">
      <ContentPanel title="Noticias" icon={Newspaper}>
        {orEmpty(news.map((item, index) => <NewsCard key={itemKey(item, index, false)} item={item} />))}
      </ContentPanel>
      <ContentPanel title="Eventos" icon={CalendarClock}>
        {orEmpty(
          events.map((group, index) => <EventCard key={itemKey(group, index, true)} group={group} />),
        )}
      </ContentPanel>
      <ContentPanel title="Bosses" icon={Swords}>
        {orEmpty(bosses.map((item, index) => <BossCard key={itemKey(item, index, true)} item={item} />))}
      </ContentPanel>
    </section>
  );
}
