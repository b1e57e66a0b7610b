// The one message primitive between the page and the native shell. The shell
// injects `window.__SKARNHOLD_IPC__` (with `post`) into the pages it serves;
// this module installs `receive`, through which replies, events and channel
// messages come back. Everything travels as JSON text.

export interface NativeBridge {
  post(text: string): void;
  receive?: (text: string) => void;
}

declare global {
  interface Window {
    __SKARNHOLD_IPC__?: NativeBridge;
  }
}

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

type InboundMessage =
  | { kind: 'reply'; id: number; ok: true; value: unknown }
  | { kind: 'reply'; id: number; ok: false; error: unknown }
  | { kind: 'event'; event: string; payload: unknown }
  | { kind: 'channel'; channel: number; message: unknown };

export type EventHandler = (event: string, payload: unknown) => void;

let nextCallId = 1;
let nextChannelId = 1;
const pendingCalls = new Map<number, PendingCall>();
const channelCallbacks = new Map<number, (message: unknown) => void>();
let eventSink: EventHandler = () => {};

function receive(text: string): void {
  let message: InboundMessage;
  try {
    message = JSON.parse(text) as InboundMessage;
  } catch {
    return;
  }
  switch (message.kind) {
    case 'reply': {
      const call = pendingCalls.get(message.id);
      if (!call) return;
      pendingCalls.delete(message.id);
      if (message.ok) call.resolve(message.value);
      else call.reject(message.error);
      break;
    }
    case 'event':
      eventSink(message.event, message.payload);
      break;
    case 'channel': {
      const callback = channelCallbacks.get(message.channel);
      if (callback) callback(message.message);
      break;
    }
  }
}

function bridge(): NativeBridge | undefined {
  const native = typeof window === 'undefined' ? undefined : window.__SKARNHOLD_IPC__;
  if (native && native.receive !== receive) native.receive = receive;
  return native;
}

// Install `receive` as soon as this module loads so that nothing sent before
// the first call is lost.
bridge();

/** Routes every native event to one sink; the event module fans it out. */
export function setEventSink(sink: EventHandler): void {
  eventSink = sink;
}

/** Reserves a channel id whose messages go to `callback`. */
export function registerChannel(callback: (message: unknown) => void): number {
  const id = nextChannelId++;
  channelCallbacks.set(id, callback);
  return id;
}

export function setChannelCallback(id: number, callback: (message: unknown) => void): void {
  channelCallbacks.set(id, callback);
}

export function releaseChannel(id: number): void {
  channelCallbacks.delete(id);
}

/**
 * Sends one call and waits for its reply. Channel objects inside `args` are
 * written as `{"__channel__": id}` by their own `toJSON`.
 */
export function post(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const native = bridge();
  if (!native) return Promise.reject('native bridge unavailable');
  const id = nextCallId++;
  let text: string;
  try {
    text = JSON.stringify({ kind: 'invoke', id, cmd, args });
  } catch (error) {
    return Promise.reject(String(error));
  }
  return new Promise<unknown>((resolve, reject) => {
    pendingCalls.set(id, { resolve, reject });
    try {
      native.post(text);
    } catch (error) {
      pendingCalls.delete(id);
      reject(String(error));
    }
  });
}
