// The page's whole interface to native code: launcher commands, shell
// operations, events, channels, the current window, self-update and process.
import { post, registerChannel, releaseChannel, setChannelCallback, setEventSink } from './ipc';

export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return post(cmd, args ?? {}) as Promise<T>;
}

/** A stream of messages from a native operation to a callback. */
export class Channel<T> {
  readonly id: number;
  #onmessage: (message: T) => void;

  constructor(onmessage?: (message: T) => void) {
    this.#onmessage = onmessage ?? (() => {});
    this.id = registerChannel((message) => this.#onmessage(message as T));
  }

  get onmessage(): (message: T) => void {
    return this.#onmessage;
  }

  set onmessage(handler: (message: T) => void) {
    this.#onmessage = handler;
    setChannelCallback(this.id, (message) => this.#onmessage(message as T));
  }

  /** Releases the callback; later messages on this id are dropped. */
  close(): void {
    releaseChannel(this.id);
  }

  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}

// ---- events ----

type AnyHandler = (event: { event: string; payload: unknown }) => void;
const listeners = new Map<string, Map<number, AnyHandler>>();

setEventSink((event, payload) => {
  const handlers = listeners.get(event);
  if (!handlers) return;
  // Copy first: a handler may unlisten while we iterate.
  for (const handler of [...handlers.values()]) handler({ event, payload });
});

export async function listen<T>(
  event: string,
  handler: (event: { event: string; payload: T }) => void,
): Promise<() => void> {
  const eventId = await invoke<number>('plugin:event|listen', { event });
  let byId = listeners.get(event);
  if (!byId) {
    byId = new Map();
    listeners.set(event, byId);
  }
  byId.set(eventId, handler as AnyHandler);
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    const current = listeners.get(event);
    current?.delete(eventId);
    if (current && current.size === 0) listeners.delete(event);
    void invoke('plugin:event|unlisten', { event, eventId }).catch(() => {});
  };
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>('plugin:event|emit', { event, payload: payload ?? null });
}

// ---- the current window ----

export const appWindow = {
  minimize: (): Promise<void> => invoke<void>('plugin:window|minimize'),
  toggleMaximize: (): Promise<void> => invoke<void>('plugin:window|toggle_maximize'),
  close: (): Promise<void> => invoke<void>('plugin:window|close'),
  startDragging: (): Promise<void> => invoke<void>('plugin:window|start_dragging'),
};

/** Elements carrying this attribute move the window on press and maximise on double click. */
export const DRAG_REGION_ATTRIBUTE = 'data-skarnhold-drag-region';

// ---- self-update ----

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface Update {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
  download(onEvent?: (e: DownloadEvent) => void): Promise<void>;
  install(): Promise<void>;
  downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void>;
}

interface UpdateMetadata {
  rid: number;
  version: string;
  currentVersion: string;
  date?: string | null;
  body?: string | null;
}

async function withProgress(
  cmd: string,
  rid: number,
  onEvent?: (e: DownloadEvent) => void,
): Promise<void> {
  const channel = new Channel<DownloadEvent>(onEvent);
  try {
    await invoke<void>(cmd, { rid, onEvent: channel });
  } finally {
    channel.close();
  }
}

export async function checkUpdate(): Promise<Update | null> {
  const found = await invoke<UpdateMetadata | null>('plugin:updater|check');
  if (!found) return null;
  const { rid } = found;
  return {
    version: found.version,
    currentVersion: found.currentVersion,
    date: found.date ?? undefined,
    body: found.body ?? undefined,
    download: (onEvent) => withProgress('plugin:updater|download', rid, onEvent),
    install: () => invoke<void>('plugin:updater|install', { rid }),
    downloadAndInstall: (onEvent) =>
      withProgress('plugin:updater|download_and_install', rid, onEvent),
  };
}

// ---- process ----

export function relaunch(): Promise<void> {
  return invoke<void>('plugin:process|restart');
}

export function exitApp(code = 0): Promise<void> {
  return invoke<void>('plugin:process|exit', { code });
}
