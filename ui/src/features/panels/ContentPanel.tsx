import type { ReactNode } from 'react';
import type { LucideIcon } from 'lucide-react';

interface ContentPanelProps {
  title: string;
  icon: LucideIcon;
  children: ReactNode;
}

const SELF_SCROLLING = new Set(['Eventos', 'Bosses']);

/** A titled panel; "Eventos" and "Bosses" scroll their content by themselves. */
export function ContentPanel({ title, icon: Icon, children }: ContentPanelProps) {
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
      {selfScrolling ? (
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
      ) : (
        <div className="panelBody">{children}</div>
      )}
    </section>
  );
}
