import type { DownloadEvent, Update } from '../shared/shell';
import { failureMessage } from '../shared/errors';
import { IDLE_PROGRESS, type ProgressPayload } from '../shared/types';

/** What the self-update needs of the page. */
export interface LauncherUpdatePage {
  setErrorText(text: string): void;
  setBusy(busy: boolean): void;
  setProgress(progress: ProgressPayload): void;
}

/** The self-update and process operations that the self-update uses. */
export interface LauncherUpdater {
  checkUpdate(): Promise<Update | null>;
  relaunch(): Promise<void>;
}

const KIND = 'launcher-update';

function progress(message: string, current: number, total: number, percent: number) {
  return { kind: KIND, message, current, total, percent };
}

/**
 * done of total as a whole percentage, halves upwards, at most 100. Worked in
 * whole numbers: done / total * 100 in floating point puts 23 of 40 (57.5 %)
 * just below the half and shows 57.
 */
export function roundedPercent(done: number, total: number): number {
  const numerator = done * 200 + total;
  const denominator = total * 2;
  let percent = Math.floor(numerator / denominator);
  // The division itself may land next to a whole number; the products are exact.
  if (percent * denominator > numerator) percent -= 1;
  else if ((percent + 1) * denominator <= numerator) percent += 1;
  return Math.min(100, percent);
}

/**
 * Brings the launcher itself up to date before the client. Resolves to true
 * only when a new launcher was installed and the restart was asked for; any
 * failure is shown and resolves to false, so the client update still runs.
 */
export async function runLauncherUpdate(
  page: LauncherUpdatePage,
  updater: LauncherUpdater,
): Promise<boolean> {
  page.setErrorText('');
  page.setBusy(true);
  page.setProgress(progress('Verificando atualizacao do launcher', 0, 0, 0));
  try {
    const update = await updater.checkUpdate();
    if (!update) {
      page.setProgress(IDLE_PROGRESS);
      return false;
    }
    const downloading = `Baixando launcher ${update.version}`;
    page.setProgress(progress(downloading, 0, 0, 0));

    let downloaded = 0;
    let total = 0;
    await update.downloadAndInstall((event: DownloadEvent) => {
      switch (event.event) {
        case 'Started':
          downloaded = 0;
          total = event.data?.contentLength ?? 0;
          break;
        case 'Progress':
          downloaded += event.data.chunkLength;
          break;
        case 'Finished':
          if (total !== 0) downloaded = total;
          break;
      }
      const finished = event.event === 'Finished';
      let percent: number;
      if (total > 0) percent = roundedPercent(downloaded, total);
      else percent = finished ? 100 : 0;
      page.setProgress(
        progress(finished ? 'Instalando launcher' : downloading, downloaded, total, percent),
      );
    });

    page.setProgress(progress('Reiniciando launcher', 1, 1, 100));
    await updater.relaunch();
    return true;
  } catch (failure) {
    page.setErrorText(failureMessage(failure));
    page.setProgress(IDLE_PROGRESS);
    return false;
  } finally {
    page.setBusy(false);
  }
}
