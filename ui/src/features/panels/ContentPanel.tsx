import type { ReactNode } from 'react';
import type { LucideIcon } from 'lucide-react';
import { FaultBoundary } from '../components/FaultBoundary';
import { EmptyFeedText } from './EmptyFeedText';

interface ContentPanelProps {
  title: string;
  icon: LucideIcon;
  /** The feed the cards come from: a new one tries a failed panel again. */
  feed: unknown;
  /** Makes the cards; run inside the panel, so that its faults stay there. */
  cards: () => ReactNode[];
}

const SELF_SCROLLING = new Set(['Eventos', 'Bosses']);

function PanelBody({ selfScrolling, children }: { selfScrolling: boolean; children: ReactNode }) {
  if (!selfScrolling) return <div className="panelBody">{children}</div>;
  return (
    <div className="panelBody autoScrollBody">
      {/* Two copies: when the first has moved out, the second stands where it
          began, so the endless loop shows no jump. */}
      <div className="autoScrollTrack">
        <div className="autoScrollGroup">{children}</div>
        <div className="autoScrollGroup" aria-hidden="true">
          {children}
        </div>
      </div>
    </div>
  );
}

function PanelCards({ selfScrolling, cards }: { selfScrolling: boolean; cards: () => ReactNode[] }) {
  const list = cards();
  return <PanelBody selfScrolling={selfScrolling}>{list.length > 0 ? list : <EmptyFeedText />}</PanelBody>;
}

/** A titled panel; "Eventos" and "Bosses" scroll their content by themselves. */
export function ContentPanel({ title, icon: Icon, feed, cards }: ContentPanelProps) {
  const selfScrolling = SELF_SCROLLING.has(title);
  const classes = ['panel'];
  if (selfScrolling) classes.push('autoScrollPanel');
  if (title === 'Eventos') classes.push('compactPanel');

  return (
    <section className={classes.join(' ')}>
      <header className="panelHeader">
        <Icon size={19} />
        <h3>{title}</h3>
      </header>
      <FaultBoundary
        resetOn={feed}
        fallback={
          <PanelBody selfScrolling={selfScrolling}>
            <EmptyFeedText />
          </PanelBody>
        }
      >
        <PanelCards selfScrolling={selfScrolling} cards={cards} />
      </FaultBoundary>
    </section>
  );
}
