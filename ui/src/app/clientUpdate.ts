import type { LauncherStatus } from '../shared/types';

/**
 * The launcher's refusal of an update or repair while one already runs. At
 * start-up it means only that a task this page did not start is under way: a
 * page loaded anew during its own update, or a second window on the same base
 * folder, whose launcher process holds no flag of the first one's and learns
 * of its task only from this refusal.
 */
export const TASK_RUNNING = 'O launcher ja esta executando uma tarefa.';

/** How often a page waiting for a task it did not start asks again. */
export const TASK_RECHECK_MS = 1000;

/** What the start-up update of the client needs of the page. */
export interface ClientUpdateSeams {
  /** The status that the start-up asked for: null when that failed. */
  firstStatus: Promise<LauncherStatus | null>;
  /** Asks for the status again and shows it: null when that failed. */
  refreshStatus(): Promise<LauncherStatus | null>;
  /**
   * Runs `update_game` as the page's own action: false, with nothing shown,
   * when the launcher refused it because a task is under way.
   */
  runUpdate(): Promise<boolean>;
  /**
   * While set, the page is busy: from the end of the self-update to its own
   * update. Setting it clears the error band, as the update would at once:
   * a failed self-update or first status is the page's own start-up, which a
   * wait must not keep on show.
   */
  setWaiting(waiting: boolean): void;
  /** Shows a task that the page did not start as running, until its progress arrives. */
  showTaskRunning(): void;
  stillMounted(): boolean;
  pause(ms: number): Promise<void>;
}

/**
 * The page's start-up update of the client, run once the launcher is free.
 *
 * A page that finds the launcher busy follows the task already under way
 * rather than failing on it: its status (when the task is this process's) or
 * the refusal (when it is another window's) says so, and the page asks again
 * every second. Once free, the page runs its own update all the same: the
 * task it found may have been a repair, or an update that failed with nobody
 * left to see it, so only its own update tells the player the client is
 * current; after an update that went through it ends at once.
 */
export async function updateClientWhenFree(seams: ClientUpdateSeams): Promise<void> {
  seams.setWaiting(true);
  try {
    let status = await seams.firstStatus;
    for (;;) {
      if (!seams.stillMounted()) return;
      if (status?.busy !== true && (await seams.runUpdate())) return;
      seams.showTaskRunning();
      await seams.pause(TASK_RECHECK_MS);
      if (!seams.stillMounted()) return;
      status = await seams.refreshStatus();
    }
  } finally {
    seams.setWaiting(false);
  }
}
