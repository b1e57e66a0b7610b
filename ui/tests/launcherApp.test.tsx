import { StrictMode, type ComponentType } from 'react';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultVideoSettings } from '../src/features/settings/videoSettings';
import { deferred, fake, LOADED_SETTINGS } from './fakeShell';

vi.mock('../src/shared/shell', async () => (await import('./fakeShell')).shellModule);

let LauncherApp: ComponentType;

beforeEach(async () => {
  fake.reset();
  // A fresh copy of the page's script for each test, as a page load gives.
  vi.resetModules();
  ({ LauncherApp } = await import('../src/app/LauncherApp'));
});

const button = (name: string) => screen.getByRole('button', { name });
const statusValue = (label: string) => screen.getByText(label).nextElementSibling;

/** Records the text of every error band that appears, however briefly. */
function watchBands() {
  const seen: string[] = [];
  const observer = new MutationObserver(() => {
    const band = document.querySelector('[role="alert"]');
    if (band && seen.at(-1) !== band.textContent) seen.push(band.textContent ?? '');
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  return () => {
    observer.disconnect();
    return seen;
  };
}

/** Renders the page and waits for the start-up self-update and client update to end. */
async function renderSettled() {
  render(<LauncherApp />);
  await waitFor(() => expect(fake.callsOf('update_game')).toHaveLength(1));
  await waitFor(() => expect(fake.callsOf('get_state')).toHaveLength(2));
  await waitFor(() => expect(button('Atualizar')).toBeEnabled());
}

describe('start-up', () => {
  it('shows a failing get_state and keeps the defaults of a page without status', async () => {
    fake.handlers.get_state = () => Promise.reject('Falha ao ler version.json');
    fake.listenGate = new Promise(() => {}); // no self-update: only start-up is under test
    render(<LauncherApp />);

    const band = await screen.findByRole('alert');
    expect(band).toHaveTextContent('Falha ao ler version.json');
    expect(band).toHaveAttribute('title', 'Falha ao ler version.json');
    expect(statusValue('Cliente')).toHaveTextContent('Não instalado');
    expect(statusValue('Versão')).toHaveTextContent('Pendente');
    expect(button('Jogar')).toBeDisabled();
    expect(button('Atualizar')).toBeEnabled();
    expect(button('Reparar')).toBeEnabled();
  });

  it('loads state, feeds and settings, then checks for a launcher update and updates the client', async () => {
    await renderSettled();
    const order = fake.calls.map((call) => call.cmd);
    expect(order.slice(0, 4)).toEqual(['get_state', 'get_content', 'get_settings', 'plugin:event|listen']);
    expect(order.indexOf('plugin:updater|check')).toBeLessThan(order.indexOf('update_game'));
    expect(statusValue('Cliente')).toHaveTextContent('Instalado');
    expect(statusValue('Versão')).toHaveTextContent('1.0.2');
    expect(button('Jogar')).toBeEnabled();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('runs the client update after a failed self-update, which clears its error', async () => {
    const update = deferred();
    fake.checkUpdate = () => Promise.reject('error sending request for url (x)');
    fake.handlers.update_game = () => update.promise;
    render(<LauncherApp />);

    await waitFor(() => expect(fake.callsOf('update_game')).toHaveLength(1));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(button('Atualizar')).toBeDisabled();
    await act(async () => update.resolve({}));
    await waitFor(() => expect(button('Atualizar')).toBeEnabled());
  });

  it('runs no client update once a new launcher is installed and restarted', async () => {
    fake.checkUpdate = async () => ({
      version: '0.2.0',
      currentVersion: '0.1.5',
      download: async () => {},
      install: async () => {},
      downloadAndInstall: async () => {},
    });
    render(<LauncherApp />);
    await waitFor(() => expect(fake.callsOf('plugin:process|restart')).toHaveLength(1));
    expect(await screen.findByText('Reiniciando launcher')).toBeInTheDocument();
    expect(fake.callsOf('update_game')).toHaveLength(0);
  });

  it('checks for a launcher update once per page load, however often the page mounts', async () => {
    const first = render(
      <StrictMode>
        <LauncherApp />
      </StrictMode>,
    );
    await waitFor(() => expect(fake.callsOf('update_game')).toHaveLength(1));
    first.unmount();
    render(<LauncherApp />);
    await waitFor(() => expect(fake.callsOf('get_state').length).toBeGreaterThanOrEqual(3));
    expect(fake.callsOf('plugin:updater|check')).toHaveLength(1);
    expect(fake.callsOf('update_game')).toHaveLength(1);
  });

  it('shows a failed listener registration and runs neither update', async () => {
    fake.listenGate = Promise.reject('Command plugin:event|listen not allowed by ACL');
    render(<LauncherApp />);
    expect(await screen.findByRole('alert')).toHaveTextContent('not allowed by ACL');
    expect(fake.callsOf('plugin:updater|check')).toHaveLength(0);
    expect(fake.callsOf('update_game')).toHaveLength(0);
  });
});

describe('actions', () => {
  it('shows the failure of the get_state that follows a successful action', async () => {
    await renderSettled();
    fake.handlers.get_state = () => Promise.reject('Falha ao ler estado do launcher');
    fireEvent.click(button('Reparar'));

    expect(await screen.findByRole('alert')).toHaveTextContent('Falha ao ler estado do launcher');
    expect(fake.callsOf('repair_game')).toHaveLength(1);
    expect(statusValue('Versão')).toHaveTextContent('1.0.2'); // the last status stays
  });

  it.each([
    ['Reparar', 'repair_game', 'O launcher ja esta executando uma tarefa.', 'O launcher ja esta executando uma tarefa.'],
    ['Jogar', 'play_game', 'Cliente nao instalado. Atualize ou repare os arquivos primeiro.', 'Cliente nao instalado. Atualize ou repare os arquivos primeiro.'],
    [
      'Atualizar',
      'update_game',
      'Falha ao acessar https://h/game/manifest.json: error sending request',
      'Não foi possível acessar os arquivos de atualização. Verifique a conexão ou a Hostinger.',
    ],
  ])('"%s" failing shows its error and asks for no state', async (label, cmd, failure, shown) => {
    await renderSettled();
    const states = fake.callsOf('get_state').length;
    fake.handlers[cmd] = () => Promise.reject(failure);
    fireEvent.click(button(label));

    const band = await screen.findByRole('alert');
    expect(band).toHaveTextContent(shown);
    expect(band).toHaveAttribute('title', failure);
    expect(fake.callsOf('get_state')).toHaveLength(states);
  });

  it('clears the error band when the next action starts', async () => {
    await renderSettled();
    fake.handlers.repair_game = () => Promise.reject('falhou');
    fireEvent.click(button('Reparar'));
    await screen.findByRole('alert');
    const repair = deferred();
    fake.handlers.repair_game = () => repair.promise;
    fireEvent.click(button('Reparar'));
    expect(screen.queryByRole('alert')).toBeNull();
    await act(async () => repair.resolve({}));
  });

  it('shows a failed window operation or social link in the error band', async () => {
    await renderSettled();
    fake.handlers['plugin:window|minimize'] = () => Promise.reject('Command plugin:window|minimize not allowed by ACL');
    fireEvent.click(button('Minimizar'));
    expect(await screen.findByRole('alert')).toHaveTextContent('plugin:window|minimize not allowed');

    fake.handlers.open_url = () => Promise.reject('URL externa invalida.');
    fireEvent.click(within(screen.getByRole('navigation', { name: 'Links oficiais' })).getByRole('button', { name: 'Discord' }));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('URL externa invalida.'));
    expect(fake.callsOf('open_url').at(-1)?.args).toEqual({ url: 'https://discord.gg/substituir' });
  });

  it('asks the shell to drag the window on every press of the title strip', async () => {
    const { container } = render(<LauncherApp />);
    const strip = container.querySelector('.windowDrag')!;
    expect(strip).toHaveAttribute('data-skarnhold-drag-region');
    fireEvent.mouseDown(strip);
    fireEvent.mouseDown(strip);
    await waitFor(() => expect(fake.callsOf('plugin:window|start_dragging')).toHaveLength(2));
  });
});

describe('busy rules', () => {
  it('disables the actions while the page or the launcher is busy', async () => {
    const check = deferred<null>();
    fake.checkUpdate = () => check.promise;
    const states = [
      { installedVersion: '1.0.0', gameExists: true, busy: false },
      { installedVersion: '1.0.0', gameExists: true, busy: true },
    ];
    fake.handlers.get_state = () => states.shift() ?? { installedVersion: '1.0.0', gameExists: false, busy: false };
    render(<LauncherApp />);

    // The self-update holds the page busy: no action, but the settings stay reachable.
    expect(await screen.findByText('Verificando atualizacao do launcher')).toBeInTheDocument();
    for (const label of ['Atualizar', 'Reparar', 'Jogar']) expect(button(label)).toBeDisabled();
    expect(button('Configurações')).toBeEnabled();

    // A status that says the launcher runs a task keeps the page busy after the update.
    await act(async () => check.resolve(null));
    await waitFor(() => expect(fake.callsOf('get_state')).toHaveLength(2));
    await waitFor(() => expect(screen.getByText('Pronto')).toBeInTheDocument());
    for (const label of ['Atualizar', 'Reparar', 'Jogar']) expect(button(label)).toBeDisabled();
    expect(button('Configurações')).toBeEnabled();
  });

  // A page loaded anew during its own launcher's update finds the status busy;
  // a second window on the same base folder finds it free, and only the
  // refusal of its update tells it of the first window's task.
  it.each([
    ['a page loaded anew during an update', true, null],
    ['a second window during the first one\'s update', false, null],
    ['a page loaded anew whose launcher update check failed', true, 'Falha ao acessar https://h/latest.json: erro'],
  ])('%s follows the running task, shows no error and updates once it is free', async (_, statusTells, checkFailure) => {
    if (checkFailure) fake.checkUpdate = () => Promise.reject(checkFailure);
    let launcherBusy = true;
    fake.handlers.get_state = () => ({
      installedVersion: launcherBusy ? null : '1.0.3',
      gameExists: !launcherBusy,
      busy: statusTells && launcherBusy,
    });
    let updates = 0;
    fake.handlers.update_game = () => {
      if (launcherBusy) return Promise.reject('O launcher ja esta executando uma tarefa.');
      updates += 1;
      return {};
    };
    const bands = watchBands();
    render(<LauncherApp />);

    await waitFor(() => expect(fake.callsOf('get_state').length + fake.callsOf('update_game').length).toBeGreaterThanOrEqual(3), { timeout: 4000 });
    expect(screen.getByText('O launcher ja esta executando uma tarefa.')).toBeInTheDocument(); // as the running task
    expect(screen.queryByRole('alert')).toBeNull();
    for (const label of ['Atualizar', 'Reparar', 'Jogar']) expect(button(label)).toBeDisabled();
    expect(button('Configurações')).toBeEnabled();
    // The task's own progress, when it comes, replaces the page's text.
    act(() => fake.emitProgress({ kind: 'base', message: 'Baixando base-client', current: 2, total: 10, percent: 20 }));
    expect(screen.getByText('20%')).toBeInTheDocument();
    if (statusTells) expect(fake.callsOf('update_game')).toHaveLength(0);

    launcherBusy = false;
    await waitFor(() => expect(button('Jogar')).toBeEnabled(), { timeout: 3000 });
    expect(button('Atualizar')).toBeEnabled();
    expect(statusValue('Cliente')).toHaveTextContent('Instalado');
    expect(statusValue('Versão')).toHaveTextContent('1.0.3');
    expect(updates).toBe(1);
    const asked = fake.calls.length;
    await new Promise((resolve) => setTimeout(resolve, 1500));
    expect(fake.calls).toHaveLength(asked); // a free launcher is not asked again
    // The failed check may flash by as the start-up's own update clears it.
    if (!checkFailure) expect(bands()).toEqual([]);
  }, 10_000);

  it('enables "Jogar" only with a status that says the client exists', async () => {
    fake.handlers.get_state = () => ({ installedVersion: null, gameExists: false, busy: false });
    await renderSettled();
    expect(statusValue('Cliente')).toHaveTextContent('Não instalado');
    expect(statusValue('Versão')).toHaveTextContent('Pendente');
    expect(button('Jogar')).toBeDisabled();
    expect(button('Atualizar')).toBeEnabled();
    expect(button('Reparar')).toBeEnabled();
  });
});

describe('progress', () => {
  it('shows each progress event whole, and keeps the last after the action', async () => {
    await renderSettled();
    act(() => fake.emitProgress({ kind: 'patch', message: 'Baixando patch-1.0.3', current: 4, total: 10, percent: 40 }));
    expect(screen.getByText('Baixando patch-1.0.3')).toBeInTheDocument();
    expect(screen.getByText('40%')).toBeInTheDocument();
    expect(screen.getByRole('progressbar').firstElementChild).toHaveStyle({ width: '40%' });

    fake.handlers.update_game = () => {
      fake.emitProgress({ kind: 'done', message: 'Cliente atualizado', current: 1, total: 1, percent: 100 });
      return {};
    };
    fireEvent.click(button('Atualizar'));
    await waitFor(() => expect(fake.callsOf('get_state')).toHaveLength(3));
    expect(screen.getByText('Cliente atualizado')).toBeInTheDocument();
    expect(screen.getByText('100%')).toBeInTheDocument();
  });
});

describe('settings dialog', () => {
  const dialog = () => screen.getByRole('dialog', { name: 'Configurações' });
  const open = () => fireEvent.click(button('Configurações'));
  const control = (label: string) => within(dialog()).getByLabelText(label) as HTMLInputElement;
  const select = (label: string) => within(dialog()).getByRole('combobox', { name: label });
  const shown = (label: string) => select(label).textContent;
  const choose = (label: string, text: string) => {
    fireEvent.click(select(label));
    fireEvent.click(within(dialog()).getByRole('option', { name: text }));
  };

  it('shows the loaded values and drops the edits on "Cancelar"', async () => {
    await renderSettled();
    open();
    expect(shown('Resolução')).toBe('1366x768');
    expect(shown('Modo da Janela')).toBe('Tela cheia');
    expect(control('Brilho').value).toBe('30');
    fireEvent.change(control('Brilho'), { target: { value: '75' } });
    expect(control('Brilho').value).toBe('75');

    fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancelar' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    open();
    expect(control('Brilho').value).toBe('30');
    expect(fake.callsOf('save_settings')).toHaveLength(0);
  });

  it('sends the defaults after "Restaurar padrao" and closes on success', async () => {
    await renderSettled();
    open();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Restaurar padrao' }));
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    expect(fake.callsOf('save_settings')).toHaveLength(0);
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Salvar' }));

    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(fake.callsOf('save_settings')[0].args).toStrictEqual({
      settings: {
        resolution: '1920x1080',
        windowMode: 'windowed',
        textureQuality: 'high',
        effectQuality: 'min',
        brightness: 50,
        musicVolume: 80,
        effectsVolume: 80,
        fpsCap: 60,
      },
    });
    await waitFor(() => expect(fake.callsOf('get_state')).toHaveLength(3));
  });

  it('sends numbers for the frame cap and the sliders, and opens next with the reply', async () => {
    fake.handlers.get_settings = () => ({ ...defaultVideoSettings });
    fake.handlers.save_settings = (args) => ({ ...(args.settings as object), brightness: 99 });
    await renderSettled();
    open();
    choose('Limite de FPS', '120 FPS');
    fireEvent.change(control('Volume Música'), { target: { value: '15' } });
    choose('Textura', 'Baixo');
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Salvar' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    const sent = fake.callsOf('save_settings')[0].args.settings as Record<string, unknown>;
    expect(sent.fpsCap).toBe(120);
    expect(sent.musicVolume).toBe(15);
    expect(sent.textureQuality).toBe('low');

    open();
    expect(control('Brilho').value).toBe('99');
    expect(shown('Limite de FPS')).toBe('120 FPS');
  });

  it('stays open with the user\'s values when saving fails', async () => {
    await renderSettled();
    fake.handlers.save_settings = () => Promise.reject('Falha ao gravar Config.bin');
    open();
    choose('Efeito', 'Máximo');
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Salvar' }));

    expect(await screen.findByRole('alert')).toHaveTextContent('Falha ao gravar Config.bin');
    expect(dialog()).toBeInTheDocument();
    expect(shown('Efeito')).toBe('Máximo');
    expect(fake.callsOf('get_state')).toHaveLength(2);

    // The page's settings are unchanged: a new opening shows the loaded ones.
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancelar' }));
    open();
    expect(shown('Efeito')).toBe('Mínimo');
  });

  it('offers the seven resolutions and the two frame caps', async () => {
    await renderSettled();
    open();
    const options = (label: string) => {
      fireEvent.click(select(label));
      const texts = within(dialog()).getAllByRole('option').map((option) => option.textContent);
      fireEvent.click(select(label));
      return texts;
    };
    expect(options('Resolução')).toEqual(['640x480', '800x600', '1024x768', '1366x768', '1600x900', '1920x1080', '2560x1440']);
    expect(options('Modo da Janela')).toEqual(['Janela', 'Tela cheia']);
    expect(options('Textura')).toEqual(['Alto', 'Baixo']);
    expect(options('Efeito')).toEqual(['Mínimo', 'Máximo']);
    expect(options('Limite de FPS')).toEqual(['60 FPS', '120 FPS']);
  });

  it('opens once the settings arrive, and never when they failed to load', async () => {
    const settings = deferred();
    fake.handlers.get_settings = () => settings.promise;
    fake.listenGate = new Promise(() => {});
    render(<LauncherApp />);
    open();
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(async () => settings.resolve({ ...LOADED_SETTINGS }));
    expect(dialog()).toBeInTheDocument();
  });

  it('opens nothing when the settings failed to load', async () => {
    fake.handlers.get_settings = () => Promise.reject('Config.bin invalido');
    await renderSettled();
    open();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
