import type { ComponentType } from 'react';
import { render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FeedItem } from '../src/features/panels/feeds';
import { fake } from './fakeShell';

vi.mock('../src/shared/shell', async () => (await import('./fakeShell')).shellModule);

// A boss card that throws for one name, as a fault of the page's own code
// would: the feeds themselves can no longer make a card throw.
vi.mock('../src/features/panels/BossCard', async (importOriginal) => {
  const real = await importOriginal<typeof import('../src/features/panels/BossCard')>();
  return {
    BossCard: ({ item }: { item: FeedItem }) => {
      if (item.name === 'Quebra') throw new Error('card fault');
      return real.BossCard({ item });
    },
  };
});

const throwing = { bosses: { items: [{ name: 'Quebra' }] } };
const feeds = (bosses: unknown) => ({
  news: { items: [{ title: 'Noticia boa' }] },
  events: { items: [{ type: 'hit', days: ['sexta'], time: '19:00' }] },
  bosses,
});
const panel = (title: string) => screen.getByRole('heading', { name: title }).closest('section')!;

// React reports each caught fault on the console and, in its development
// build, as an uncaught error of the window: both are expected here.
const quiet = (event: ErrorEvent) => event.preventDefault();
let consoleError: ReturnType<typeof vi.spyOn>;
let LauncherApp: ComponentType;
let ContentGrid: ComponentType<{ feeds: unknown }>;
beforeEach(async () => {
  fake.reset();
  vi.resetModules();
  ({ LauncherApp } = await import('../src/app/LauncherApp'));
  ({ ContentGrid } = await import('../src/features/panels/ContentGrid'));
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  window.addEventListener('error', quiet);
});
afterEach(() => {
  consoleError.mockRestore();
  window.removeEventListener('error', quiet);
});

describe('a panel whose cards throw', () => {
  it('keeps the other panels and the window buttons', async () => {
    fake.handlers.get_content = () => feeds(throwing.bosses);
    render(<LauncherApp />);
    await waitFor(() => expect(fake.callsOf('update_game')).toHaveLength(1));

    expect(within(panel('Bosses')).getAllByText('Conteudo ainda nao publicado.').length).toBeGreaterThan(0);
    expect(screen.getByText('Noticia boa')).toBeInTheDocument();
    expect(screen.getAllByText('19:00').length).toBeGreaterThan(0);
    for (const label of ['Minimizar', 'Maximizar', 'Fechar', 'Configurações', 'Atualizar']) {
      expect(screen.getByRole('button', { name: label })).toBeInTheDocument();
    }
  });

  it('shows the cards of a new feed that does not throw', async () => {
    const { rerender } = render(<ContentGrid feeds={feeds(throwing.bosses)} />);
    expect(within(panel('Bosses')).queryByText('Quebra')).toBeNull();

    rerender(<ContentGrid feeds={feeds({ items: [{ name: 'Vorn' }] })} />);
    expect(within(panel('Bosses')).getAllByText('Vorn')).toHaveLength(2);
  });
});
