import { afterEach, describe, expect, it } from 'vitest';
import type { DownloadEvent, Update } from '../src/shared/shell';
import { runLauncherUpdate } from '../src/app/launcherUpdate';
import { IDLE_PROGRESS, type ProgressPayload } from '../src/shared/types';

/** Runs the self-update against a scripted plug-in and records what the page saw. */
async function run(options: {
  check: () => Promise<Update | null>;
  restart?: () => Promise<void>;
}) {
  const seen: { progress: ProgressPayload[]; errors: string[]; busy: boolean[]; restarts: number } =
    { progress: [], errors: [], busy: [], restarts: 0 };
  const result = await runLauncherUpdate(
    {
      setErrorText: (text) => seen.errors.push(text),
      setBusy: (busy) => seen.busy.push(busy),
      setProgress: (progress) => seen.progress.push(progress),
    },
    {
      checkUpdate: options.check,
      relaunch: async () => {
        seen.restarts += 1;
        await options.restart?.();
      },
    },
  );
  return { result, ...seen };
}

function updateSending(events: DownloadEvent[], fail?: string): Update {
  const downloadAndInstall = async (onEvent?: (event: DownloadEvent) => void) => {
    for (const event of events) onEvent?.(event);
    if (fail) throw fail;
  };
  return {
    version: '0.2.0',
    currentVersion: '0.1.5',
    download: async () => {},
    install: async () => {},
    downloadAndInstall,
  };
}

const shown = (progress: ProgressPayload[]) =>
  progress.map((p) => `${p.message} ${p.current}/${p.total} ${p.percent}%`);

describe('runLauncherUpdate', () => {
  it('goes back to idle when no newer launcher is published', async () => {
    const outcome = await run({ check: async () => null });
    expect(outcome.result).toBe(false);
    expect(outcome.progress).toEqual([
      { kind: 'launcher-update', message: 'Verificando atualizacao do launcher', current: 0, total: 0, percent: 0 },
      IDLE_PROGRESS,
    ]);
    expect(outcome.errors).toEqual(['']);
    expect(outcome.busy).toEqual([true, false]);
    expect(outcome.restarts).toBe(0);
  });

  it('counts a package of known size chunk by chunk, then installs and restarts', async () => {
    const outcome = await run({
      check: async () =>
        updateSending([
          { event: 'Started', data: { contentLength: 1000 } },
          { event: 'Progress', data: { chunkLength: 333 } },
          { event: 'Progress', data: { chunkLength: 333 } },
          { event: 'Progress', data: { chunkLength: 334 } },
          { event: 'Finished' },
        ]),
    });
    expect(outcome.result).toBe(true);
    expect(shown(outcome.progress)).toEqual([
      'Verificando atualizacao do launcher 0/0 0%',
      'Baixando launcher 0.2.0 0/0 0%',
      'Baixando launcher 0.2.0 0/1000 0%',
      'Baixando launcher 0.2.0 333/1000 33%',
      'Baixando launcher 0.2.0 666/1000 67%',
      'Baixando launcher 0.2.0 1000/1000 100%',
      'Instalando launcher 1000/1000 100%',
      'Reiniciando launcher 1/1 100%',
    ]);
    expect(outcome.progress.every((p) => p.kind === 'launcher-update')).toBe(true);
    expect(outcome.restarts).toBe(1);
    expect(outcome.busy).toEqual([true, false]);
  });

  it.each([
    [
      'an unknown size shows 0% while counting, then 100% on finishing',
      [
        { event: 'Started', data: { contentLength: null } },
        { event: 'Progress', data: { chunkLength: 10 } },
        { event: 'Progress', data: { chunkLength: 5 } },
        { event: 'Finished' },
      ],
      ['0/0 0%', '10/0 0%', '15/0 0%', '15/0 100%'],
    ],
    [
      'finishing sets the count to the announced size, whatever was counted',
      [
        { event: 'Started', data: { contentLength: 800 } },
        { event: 'Progress', data: { chunkLength: 100 } },
        { event: 'Finished' },
      ],
      ['0/800 0%', '100/800 13%', '800/800 100%'],
    ],
    [
      'more bytes than announced stay at 100%',
      [
        { event: 'Started', data: { contentLength: 10 } },
        { event: 'Progress', data: { chunkLength: 25 } },
      ],
      ['0/10 0%', '25/10 100%'],
    ],
    [
      'halves round upwards, also where floating point falls short of the half',
      [
        { event: 'Started', data: { contentLength: 40 } },
        { event: 'Progress', data: { chunkLength: 1 } },
        { event: 'Progress', data: { chunkLength: 22 } },
      ],
      ['0/40 0%', '1/40 3%', '23/40 58%'],
    ],
  ] as [string, DownloadEvent[], string[]][])('%s', async (_name, events, expected) => {
    const outcome = await run({ check: async () => updateSending(events) });
    const download = outcome.progress.slice(2, 2 + expected.length);
    expect(download.map((p) => `${p.current}/${p.total} ${p.percent}%`)).toEqual(expected);
  });

  it.each([
    ['the check', { check: () => Promise.reject('error sending request') }, 'error sending request'],
    [
      'the verification',
      { check: async () => updateSending([{ event: 'Finished' }], 'assinatura invalida') },
      'assinatura invalida',
    ],
    [
      'the restart',
      { check: async () => updateSending([]), restart: () => Promise.reject(new Error('recusado')) },
      'recusado',
    ],
  ])('a failure of %s shows its text and resolves to false', async (_step, options, text) => {
    const outcome = await run(options);
    expect(outcome.result).toBe(false);
    expect(outcome.errors).toEqual(['', text]);
    expect(outcome.progress.at(-1)).toEqual(IDLE_PROGRESS);
    expect(outcome.busy).toEqual([true, false]);
  });
});

/**
 * The native side of the bridge as the shell speaks it: the check answers with
 * an update resource, download-and-install sends its channel messages before
 * its reply, the restart answers at once.
 */
function installBridge(channelMessages: unknown[]) {
  const sent: { cmd: string; args: Record<string, unknown> }[] = [];
  const reply = (text: object) =>
    setTimeout(() => window.__SKARNHOLD_IPC__?.receive?.(JSON.stringify(text)), 0);
  window.__SKARNHOLD_IPC__ = {
    post(text: string) {
      const call = JSON.parse(text) as { id: number; cmd: string; args: Record<string, unknown> };
      sent.push({ cmd: call.cmd, args: call.args });
      if (call.cmd === 'plugin:updater|check') {
        const update = { rid: 7, version: '0.2.0', currentVersion: '0.1.5', date: null, body: null };
        reply({ kind: 'reply', id: call.id, ok: true, value: update });
      } else if (call.cmd === 'plugin:updater|download_and_install') {
        const channel = (call.args.onEvent as { __channel__: number }).__channel__;
        for (const message of channelMessages) reply({ kind: 'channel', channel, message });
        reply({ kind: 'reply', id: call.id, ok: true, value: null });
      } else {
        reply({ kind: 'reply', id: call.id, ok: true, value: null });
      }
    },
  };
  return sent;
}

describe('runLauncherUpdate over the shell bridge', () => {
  afterEach(() => {
    delete window.__SKARNHOLD_IPC__;
  });

  it.each([
    [
      'a package of 1,000 bytes in three pieces',
      [
        { event: 'Started', data: { contentLength: 1000 } },
        { event: 'Progress', data: { chunkLength: 333 } },
        { event: 'Progress', data: { chunkLength: 333 } },
        { event: 'Progress', data: { chunkLength: 334 } },
        { event: 'Finished' },
      ],
      [
        'Baixando launcher 0.2.0 0/1000 0%',
        'Baixando launcher 0.2.0 333/1000 33%',
        'Baixando launcher 0.2.0 666/1000 67%',
        'Baixando launcher 0.2.0 1000/1000 100%',
        'Instalando launcher 1000/1000 100%',
      ],
    ],
    [
      // The shell leaves contentLength out when the server announces no size.
      'a package of unknown size',
      [
        { event: 'Started', data: {} },
        { event: 'Progress', data: { chunkLength: 700 } },
        { event: 'Finished' },
      ],
      [
        'Baixando launcher 0.2.0 0/0 0%',
        'Baixando launcher 0.2.0 700/0 0%',
        'Instalando launcher 700/0 100%',
      ],
    ],
  ])('shows the download of %s from the channel', async (_name, messages, expected) => {
    const sent = installBridge(messages);
    const { checkUpdate, relaunch } = await import('../src/shared/shell');
    const seen: ProgressPayload[] = [];
    const result = await runLauncherUpdate(
      { setErrorText: () => {}, setBusy: () => {}, setProgress: (p) => seen.push(p) },
      { checkUpdate, relaunch },
    );
    expect(result).toBe(true);
    expect(shown(seen)).toEqual([
      'Verificando atualizacao do launcher 0/0 0%',
      'Baixando launcher 0.2.0 0/0 0%',
      ...expected,
      'Reiniciando launcher 1/1 100%',
    ]);
    expect(sent.map((call) => call.cmd)).toEqual([
      'plugin:updater|check',
      'plugin:updater|download_and_install',
      'plugin:process|restart',
    ]);
    expect(sent[1].args.rid).toBe(7);
  });
});
