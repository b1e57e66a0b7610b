import { describe, expect, it } from 'vitest';
import { updateClientWhenFree } from '../src/app/clientUpdate';
import type { LauncherStatus } from '../src/shared/types';

// One step of the launcher as the page meets it: a status (null for a failed
// get_state), and what an update asked for then does.
type Status = LauncherStatus | null;
const free: Status = { busy: false, gameExists: true };
const busy: Status = { busy: true, gameExists: false };

/** Runs the flow over scripted statuses and update answers; records what the page did. */
async function run(options: {
  statuses: Status[];
  refusals?: number;
  unmountAfterPauses?: number;
}) {
  const statuses = [...options.statuses];
  let refusals = options.refusals ?? 0;
  let pauses = 0;
  const seen: string[] = [];
  await updateClientWhenFree({
    firstStatus: Promise.resolve(statuses.shift() ?? null),
    refreshStatus: async () => {
      seen.push('status');
      return statuses.shift() ?? free;
    },
    runUpdate: async () => {
      const refused = refusals > 0;
      refusals -= 1;
      seen.push(refused ? 'update refused' : 'update');
      return !refused;
    },
    setWaiting: (waiting) => seen.push(waiting ? 'wait' : 'end'),
    showTaskRunning: () => seen.push('running'),
    stillMounted: () => options.unmountAfterPauses === undefined || pauses < options.unmountAfterPauses,
    pause: async () => {
      pauses += 1;
    },
  });
  return seen;
}

describe('updateClientWhenFree', () => {
  it.each([
    ['a free launcher: the update at once', { statuses: [free] }, ['wait', 'update', 'end']],
    [
      'a status busy twice: no update until it is free',
      { statuses: [busy, busy, free] },
      ['wait', 'running', 'status', 'running', 'status', 'update', 'end'],
    ],
    [
      'refused while another process works: asked again until it runs',
      { statuses: [free], refusals: 2 },
      ['wait', 'update refused', 'running', 'status', 'update refused', 'running', 'status', 'update', 'end'],
    ],
    ['a failed first status: the update tells', { statuses: [null] }, ['wait', 'update', 'end']],
    [
      'the page gone while it waits: no update',
      { statuses: [busy, busy], unmountAfterPauses: 1 },
      ['wait', 'running', 'end'],
    ],
  ])('%s', async (_, options, expected) => {
    expect(await run(options)).toEqual(expected);
  });
});
