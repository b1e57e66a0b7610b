import type { ComponentType } from 'react';
import { render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fake } from './fakeShell';

vi.mock('../src/shared/shell', async () => (await import('./fakeShell')).shellModule);

let LauncherApp: ComponentType;

beforeEach(async () => {
  fake.reset();
  vi.resetModules();
  ({ LauncherApp } = await import('../src/app/LauncherApp'));
});

// A value whose conversion to text throws, as JSON can publish it.
const oddText = { toString: 1 };
const sameGroup = (count: number, item: Record<string, unknown>) => Array.from({ length: count }, () => item);

/** What the feeds hold; what the page must still show of them. */
const CASES: [string, unknown, string[]][] = [
  ['a null boss', { bosses: { items: [{ name: 'Boss bom', times: ['12:00'] }, null] } }, ['Boss bom']],
  [
    'a news title whose conversion to text throws',
    { news: { items: [{ title: oddText }, { title: 'Noticia boa' }] } },
    ['Noticia boa', 'Noticia'],
  ],
  [
    'items that are not objects',
    {
      news: { items: [null, 7, 'texto', [], true, { title: 'Noticia boa' }] },
      events: { items: [null, ['double'], 'hit', { type: 'hit', days: ['quarta'], time: '21:00' }] },
      bosses: { items: [false, 0, [null], { name: 'Boss bom' }] },
    },
    ['Noticia boa', 'quarta', '21:00', 'Boss bom'],
  ],
  [
    'a wrong type in every news field',
    {
      news: {
        items: [
          { id: oddText, title: [oddText], name: oddText, category: oddText, date: [1], summary: oddText, description: {}, url: oddText },
          { id: {}, title: 'Noticia boa', category: { a: 1 }, date: '12/06', summary: ['x', oddText], url: ['https://x'] },
        ],
      },
    },
    ['Noticia', 'Noticia boa', '12/06'],
  ],
  [
    'a wrong type in every event field',
    {
      events: {
        items: [
          { id: oddText, type: oddText, name: oddText, title: oddText, days: oddText, times: oddText, time: oddText },
          { type: 'donate', title: oddText, name: [oddText], description: oddText, summary: {} },
          { type: 'hit', days: [null, oddText, 'sabado', 3], times: [oddText, null, '10:00', 9], description: oddText },
          { type: 'double', days: 'domingo', times: 'x', time: '20:00' },
        ],
      },
    },
    ['Evento', 'Recarga Premiada', 'Informações no discord ou site', 'Sábado / 3', '10:00', '9', 'Domingo', '20:00'],
  ],
  [
    'a wrong type in every boss field',
    {
      bosses: {
        items: [
          { id: oddText, name: oddText, times: oddText, map: oddText, description: oddText },
          { id: [oddText], name: 'Boss bom', times: [oddText, '18:00', null], map: {}, description: 'Norte' },
        ],
      },
    },
    ['Boss', 'Horario a confirmar', 'Local a confirmar', 'Boss bom', '18:00', 'Norte'],
  ],
  [
    'feeds that are not objects',
    { news: null, events: 5, bosses: { items: { length: 2, 0: null } } },
    [],
  ],
  ['a reply that is not an object', null, []],
  [
    'two items with the same id',
    { news: { items: [{ id: 1, title: 'Primeira' }, { id: 1, title: 'Segunda' }] } },
    ['Primeira', 'Segunda'],
  ],
  [
    'fifty thousand events of one group',
    { events: { items: [...sameGroup(50_000, { time: '00000' }), { type: 'hit', days: ['sexta'], time: '19:00' }] } },
    ['00000', 'sexta', '19:00'],
  ],
  [
    'fifty thousand events of one group, each at its own time',
    { events: { items: Array.from({ length: 50_000 }, (_, i) => ({ type: 'hit', time: `t${i}` })) } },
    ['t0', 't23', '…'],
  ],
  [
    'a long time without blanks',
    { bosses: { items: [{ name: 'Boss bom', times: ['1'.repeat(200_000)] }] } },
    ['Boss bom'],
  ],
];

describe('hostile feeds', () => {
  it.each(CASES)('%s: the good items, the actions and the window buttons stay', async (_name, feeds, shown) => {
    const reply = feeds === null ? null : { news: {}, events: {}, bosses: {}, ...(feeds as object) };
    fake.handlers.get_content = () => reply;
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<LauncherApp />);
    await waitFor(() => expect(fake.callsOf('update_game')).toHaveLength(1));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Atualizar' })).toBeEnabled());

    for (const text of shown) expect(screen.getAllByText(text).length).toBeGreaterThan(0);
    for (const title of ['Noticias', 'Eventos', 'Bosses']) expect(screen.getByRole('heading', { name: title })).toBeInTheDocument();
    for (const label of ['Atualizar', 'Reparar', 'Jogar', 'Configurações', 'Minimizar', 'Maximizar', 'Fechar']) {
      expect(screen.getByRole('button', { name: label })).toBeInTheDocument();
    }
    // Nothing reached the console's error output: no card threw, and React saw no fault.
    expect(consoleError).not.toHaveBeenCalled();
    consoleError.mockRestore();
  });
});
