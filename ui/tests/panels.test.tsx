import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ContentGrid } from '../src/features/panels/ContentGrid';
import type { Feeds } from '../src/features/panels/feeds';
import { fake } from './fakeShell';

vi.mock('../src/shared/shell', async () => (await import('./fakeShell')).shellModule);

beforeEach(() => fake.reset());

function renderFeeds(feeds: Partial<Feeds>) {
  const { container } = render(<ContentGrid feeds={{ news: {}, events: {}, bosses: {}, ...feeds }} />);
  const panel = (title: string) => screen.getByRole('heading', { name: title }).closest('section')!;
  /** The visible copy of a panel's content (self-scrolling panels hold two). */
  const shown = (title: string) => panel(title).querySelector('.autoScrollGroup') ?? panel(title).querySelector('.panelBody')!;
  return { container, panel, shown };
}

const items = (count: number) => Array.from({ length: count }, (_, i) => ({ id: i, name: `Item ${i}` }));

describe('panels', () => {
  it('shows the empty text in each panel, twice in the self-scrolling tracks', () => {
    const { panel } = renderFeeds({ news: { items: [] }, events: { items: null } });
    expect(within(panel('Noticias')).getAllByText('Conteudo ainda nao publicado.')).toHaveLength(1);
    for (const title of ['Eventos', 'Bosses']) {
      const groups = panel(title).querySelectorAll('.autoScrollTrack > .autoScrollGroup');
      expect(groups).toHaveLength(2);
      expect(groups[1]).toHaveAttribute('aria-hidden', 'true');
      for (const group of groups) expect(group).toHaveTextContent('Conteudo ainda nao publicado.');
    }
  });

  it('marks the panels with their classes', () => {
    const { panel } = renderFeeds({});
    expect(panel('Noticias').className).toBe('panel');
    expect(panel('Eventos').className).toBe('panel autoScrollPanel compactPanel');
    expect(panel('Bosses').className).toBe('panel autoScrollPanel');
  });

  it('shows three news, five event groups and five bosses, each twice when scrolling', () => {
    const events = Array.from({ length: 12 }, (_, i) => ({ type: 'hit', days: [`dia ${i}`] }));
    const { container } = renderFeeds({ news: { items: items(7) }, events: { items: events }, bosses: { items: items(12) } });
    expect(container.querySelectorAll('.newsCard')).toHaveLength(3);
    expect(container.querySelectorAll('.eventCard')).toHaveLength(10);
    expect(container.querySelectorAll('.bossCard')).toHaveLength(10);
  });
});

describe('news cards', () => {
  it.each([
    [{ title: 'T', category: 'Patch', date: '2025-01-02' }, 'Patch - 2025-01-02', 'T'],
    [{ name: 'N', category: 'Patch' }, 'Patch', 'N'],
    [{ date: '2025-01-02', category: '' }, '2025-01-02', 'Noticia'],
    [{ title: null, name: null }, 'Info', 'Noticia'],
  ])('%j', (item, meta, title) => {
    renderFeeds({ news: { items: [item] } });
    const card = screen.getByRole('button', { name: new RegExp(title) });
    expect(card.querySelector('.cardMeta')).toHaveTextContent(meta);
    expect(card.querySelector('strong')).toHaveTextContent(title);
  });

  it('opens its link on a click, and ignores a refused link', async () => {
    fake.handlers.open_url = () => Promise.reject('URL externa invalida.');
    renderFeeds({ news: { items: [{ title: 'Patch', summary: 'Notas', url: 'ftp://x' }] } });
    const card = screen.getByRole('button', { name: /Patch/ });
    expect(card).toHaveAttribute('title', 'Abrir Patch');
    expect(card.querySelector('.cardActionIcon')).not.toBeNull();
    expect(card.querySelector('p')).toHaveTextContent('Notas');
    fireEvent.click(card);
    await waitFor(() => expect(fake.callsOf('open_url')).toEqual([{ cmd: 'open_url', args: { url: 'ftp://x' } }]));
  });

  it('without a link shows no icon and a click does nothing', () => {
    renderFeeds({ news: { items: [{ title: 'Manutencao', description: 'Hoje', url: '' }] } });
    const card = screen.getByRole('button', { name: /Manutencao/ });
    expect(card).toHaveAttribute('title', 'Manutencao');
    expect(card.querySelector('.cardActionIcon')).toBeNull();
    expect(card.querySelector('p')).toHaveTextContent('Hoje');
    fireEvent.click(card);
    expect(fake.callsOf('open_url')).toHaveLength(0);
  });
});

describe('event cards', () => {
  const card = (item: Record<string, unknown>) => {
    const { shown } = renderFeeds({ events: { items: [item] } });
    return shown('Eventos').querySelector('.eventCard')!;
  };
  const chips = (element: Element) => Array.from(element.querySelectorAll('.timeChip')).map((chip) => chip.textContent);

  it.each([
    [{ type: 'double', days: ['sabado', 'domingo'], times: ['10h ate 12h'] }, 'doubleEvent', 'DOUBLE', 'Sábado/Domingo', ['10h até 12h']],
    [{ type: 'hit', days: ['SÁBADO', 'domingo'], time: '20h' }, 'hitEvent', 'HIT', 'Sábado / Domingo', ['20h']],
    [{ name: 'Arena', days: ['segunda'] }, 'teleportEvent', 'TELEPORT', 'segunda', ['Horário a confirmar']],
    [{ type: 'hit', times: [], time: '' }, 'hitEvent', 'HIT', 'Evento', ['Horário a confirmar']],
    [{ type: 'hit', days: [], times: ['1h'] }, 'hitEvent', 'HIT', '', ['1h']],
  ])('%j', (item, typeClass, badge, title, times) => {
    const element = card(item);
    expect(element).toHaveClass('eventCard', typeClass);
    expect(element.querySelector('.eventDayBadge')).toHaveTextContent(badge);
    expect(element.querySelector('strong')!.textContent).toBe(title);
    expect(chips(element)).toEqual(times);
  });

  it.each([
    [{ type: 'Recarga', title: 'Bonus 2x', description: 'Em dobro', times: ['1h'] }, 'Bonus 2x', 'Em dobro'],
    [{ type: 'donate', name: 'Doacao', summary: 'Resumo' }, 'Doacao', 'Resumo'],
    [{ type: 'donate' }, 'Recarga Premiada', 'Informações no discord ou site'],
  ])('donation %j shows its title and text, never times', (item, title, text) => {
    const element = card(item);
    expect(element).toHaveClass('donateEvent');
    expect(element.querySelector('strong')).toHaveTextContent(title);
    expect(element.querySelector('.eventDescription')).toHaveTextContent(text);
    expect(element.querySelector('.timeChip')).toBeNull();
  });
});

describe('long feeds', () => {
  const times = (count: number) => Array.from({ length: count }, (_, i) => `${i}h`);

  // Exactly 24 times are all shown; one more and the 24 are followed by "…".
  it.each([
    [24, times(24)],
    [25, [...times(24), '…']],
    [30, [...times(24), '…']],
  ])('an event card and a boss card of %i times', (count, expected) => {
    const { shown } = renderFeeds({
      events: { items: [{ type: 'hit', days: ['seg'], times: times(count) }] },
      bosses: { items: [{ name: 'Vorn', times: times(count) }] },
    });
    const chips = Array.from(shown('Eventos').querySelectorAll('.timeChip')).map((chip) => chip.textContent);
    expect(chips).toEqual(expected);
    expect(shown('Bosses').querySelector('.bossTime')!.textContent).toBe(expected.join(' / '));
  });

  it.each([
    ['a', 'a'.repeat(300), 'a'.repeat(300)],
    ['b', 'b'.repeat(301), `${'b'.repeat(300)}…`],
    // Never half of a character outside the basic plane.
    ['c', `${'c'.repeat(299)}😀😀`, `${'c'.repeat(299)}…`],
  ])('a news title of %s shows its first 300 characters, then "…"', (_letter, title, shownTitle) => {
    renderFeeds({ news: { items: [{ title }] } });
    expect(screen.getByRole('button').querySelector('strong')!.textContent).toBe(shownTitle);
  });
});

describe('boss cards', () => {
  it.each([
    [{ name: 'Vorn', times: ['12:00', '18:00 ate 19:00'], map: 'Ruinas' }, '12:00 / 18:00 ate 19:00', 'Vorn', 'Ruinas'],
    [{ times: [], description: 'Norte' }, '', 'Boss', 'Norte'],
    [{ name: 'Sem hora' }, 'Horario a confirmar', 'Sem hora', 'Local a confirmar'],
  ])('%j', (item, time, name, place) => {
    const { shown } = renderFeeds({ bosses: { items: [item] } });
    const element = shown('Bosses').querySelector('.bossCard')!;
    expect(element.querySelector('.bossTime')!.textContent).toBe(time);
    expect(element.querySelector('strong')).toHaveTextContent(name);
    expect(element.querySelector('.locationRow')).toHaveTextContent(place);
  });
});
