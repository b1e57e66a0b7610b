import type { DownloadEvent, Update } from '../shell';
import { failureMessage } from './errors';
import { IDLE_PROGRESS, type ProgressPayload } from './types';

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
      if (total > 0) percent = Math.min(100, Math.round((downloaded / total) * 100));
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
