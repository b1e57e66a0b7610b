// The scripted bridge that stands in for the native shell: an init script that
// defines the page's message object before the page's own script runs.

export interface BridgeScript {
  /** Replies by command name. */
  replies: Record<string, unknown>;
  /** Rejections by command name, with the launcher's error text. */
  failures?: Record<string, string>;
  /** Commands that never answer. */
  pending?: string[];
}

declare global {
  interface Window {
    __bridgeCalls__: { cmd: string; args: Record<string, unknown> }[];
  }
}

/** Runs inside the page; must not refer to anything outside itself. */
export function installFakeBridge(script: BridgeScript) {
  let nextEventId = 1;
  window.__bridgeCalls__ = [];
  const bridge: { post(text: string): void; receive?: (text: string) => void } = {
    post(text: string) {
      const message = JSON.parse(text) as { id: number; cmd: string; args: Record<string, unknown> };
      window.__bridgeCalls__.push({ cmd: message.cmd, args: message.args });
      if (script.pending?.includes(message.cmd)) return;
      const failure = script.failures?.[message.cmd];
      let answer: Record<string, unknown>;
      if (failure !== undefined) answer = { ok: false, error: failure };
      else if (message.cmd === 'plugin:event|listen') answer = { ok: true, value: nextEventId++ };
      else if (message.cmd in script.replies) answer = { ok: true, value: script.replies[message.cmd] };
      else if (message.cmd.startsWith('plugin:')) answer = { ok: true, value: null };
      else answer = { ok: false, error: `Command ${message.cmd} not found` };
      setTimeout(() => bridge.receive?.(JSON.stringify({ kind: 'reply', id: message.id, ...answer })), 0);
    },
  };
  Object.defineProperty(window, '__SKARNHOLD_IPC__', { value: bridge, configurable: false });
}

export const SAMPLE_FEEDS = {
  news: {
    items: [
      { id: 'n1', category: 'Atualizacao', date: '12/06', title: 'Temporada das Cinzas', summary: 'Novos mapas no norte, ajustes de classe e o retorno do mercado noturno.', url: 'https://content.skarnhold.com.br/noticias/cinzas' },
      { id: 'n2', category: 'Manutencao', title: 'Manutencao programada', summary: 'Servidores fora do ar das 04h as 06h.' },
      { id: 'n3', title: 'Torneio de guildas', date: '20/06', summary: 'Inscricoes abertas ate sexta.', url: 'https://content.skarnhold.com.br/torneio' },
    ],
  },
  events: {
    items: [
      { id: 'e1', type: 'double', days: ['sabado', 'domingo'], times: ['10:00 ate 12:00', '20:00 ate 22:00'] },
      { id: 'e2', type: 'hit', name: 'Hit em dobro', days: ['quarta'], time: '21:00' },
      { id: 'e3', type: 'donate', title: 'Recarga Premiada', description: 'Bonus de 20% em toda recarga.' },
      { id: 'e4', name: 'Teleporte da Fortaleza', days: ['sexta'], times: ['19:00', '23:00'] },
    ],
  },
  bosses: {
    items: [
      { id: 'b1', name: 'Jarl Hrafn', times: ['12:00', '18:00'], map: 'Ruinas de Skarn' },
      { id: 'b2', name: 'Serpente do Fiorde', times: ['21:30'], map: 'Fiorde Gelado' },
      { id: 'b3', name: 'Guardiao de Pedra', description: 'Passo do Norte' },
    ],
  },
};

export const SAMPLE_STATUS = {
  baseDir: 'C:\\Skarnhold',
  gameDir: 'C:\\Skarnhold\\Game',
  gameExecutable: 'vorn.exe',
  installedVersion: '1.0.2',
  gameExists: true,
  busy: false,
  manifestUrl: 'https://content.skarnhold.com.br/game/manifest.json',
};

export const SAMPLE_SETTINGS = {
  resolution: '1920x1080',
  windowMode: 'windowed',
  textureQuality: 'high',
  effectQuality: 'min',
  brightness: 50,
  musicVolume: 80,
  effectsVolume: 80,
  fpsCap: 60,
};

export function sampleScript(overrides: Partial<BridgeScript> = {}): BridgeScript {
  return {
    replies: {
      get_state: SAMPLE_STATUS,
      get_content: SAMPLE_FEEDS,
      get_settings: SAMPLE_SETTINGS,
      update_game: { installedVersion: '1.0.2', lastUpdatedAt: null },
      repair_game: {},
      play_game: null,
      open_url: null,
      save_settings: SAMPLE_SETTINGS,
      ...overrides.replies,
    },
    failures: overrides.failures,
    pending: overrides.pending,
  };
}
