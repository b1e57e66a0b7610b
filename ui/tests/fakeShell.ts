// A scripted stand-in for the shell interface module: every native command is
// answered by a handler the test sets, and every call is recorded.
import type { Update } from '../src/shared/shell';
import type { ProgressPayload } from '../src/shared/types';
import { defaultVideoSettings, type VideoSettings } from '../src/features/settings/videoSettings';

type Handler = (args: Record<string, unknown>) => unknown;

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (failure: unknown) => void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

export const LOADED_SETTINGS: VideoSettings = {
  ...defaultVideoSettings,
  resolution: '1366x768',
  windowMode: 'fullscreen',
  brightness: 30,
  fpsCap: 120,
};

export class FakeShell {
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  handlers: Record<string, Handler> = {};
  progressHandlers: ((event: { event: string; payload: ProgressPayload }) => void)[] = [];
  /** When set, `listen` waits for it before registering. */
  listenGate: Promise<unknown> | null = null;
  checkUpdate: () => Promise<Update | null> = async () => null;

  reset() {
    this.calls = [];
    this.progressHandlers = [];
    this.listenGate = null;
    this.checkUpdate = async () => null;
    this.handlers = {
      get_state: () => ({ installedVersion: '1.0.2', gameExists: true, busy: false }),
      get_content: () => ({ news: {}, events: {}, bosses: {} }),
      get_settings: () => ({ ...LOADED_SETTINGS }),
      save_settings: (args) => args.settings,
      update_game: () => ({ installedVersion: '1.0.2' }),
      repair_game: () => ({}),
      play_game: () => null,
      open_url: () => null,
      'plugin:process|restart': () => null,
      'plugin:window|minimize': () => null,
      'plugin:window|toggle_maximize': () => null,
      'plugin:window|close': () => null,
      'plugin:window|start_dragging': () => null,
    };
  }

  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    const handler = this.handlers[cmd];
    if (!handler) return Promise.reject(`Command ${cmd} not found`);
    return Promise.resolve().then(() => handler(args));
  }

  callsOf(cmd: string) {
    return this.calls.filter((call) => call.cmd === cmd);
  }

  emitProgress(payload: ProgressPayload) {
    for (const handler of this.progressHandlers) handler({ event: 'launcher-progress', payload });
  }
}

// Kept on the global object so that every fresh import of the page's modules
// talks to the same fake.
const holder = globalThis as { __fakeShell?: FakeShell };
export const fake: FakeShell = (holder.__fakeShell ??= new FakeShell());

export const shellModule = {
  DRAG_REGION_ATTRIBUTE: 'data-skarnhold-drag-region',
  invoke: (cmd: string, args?: Record<string, unknown>) => fake.invoke(cmd, args),
  listen: async (event: string, handler: FakeShell['progressHandlers'][number]) => {
    fake.calls.push({ cmd: 'plugin:event|listen', args: { event } });
    if (fake.listenGate) await fake.listenGate;
    fake.progressHandlers.push(handler);
    return () => {
      fake.progressHandlers = fake.progressHandlers.filter((h) => h !== handler);
    };
  },
  checkUpdate: () => {
    fake.calls.push({ cmd: 'plugin:updater|check', args: {} });
    return fake.checkUpdate();
  },
  relaunch: () => fake.invoke('plugin:process|restart'),
  appWindow: {
    minimize: () => fake.invoke('plugin:window|minimize'),
    toggleMaximize: () => fake.invoke('plugin:window|toggle_maximize'),
    close: () => fake.invoke('plugin:window|close'),
    startDragging: () => fake.invoke('plugin:window|start_dragging'),
  },
};
