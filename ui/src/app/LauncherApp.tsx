import { useCallback, useEffect, useState } from 'react';
import { checkUpdate, invoke, listen, relaunch } from '../shared/shell';
import { ErrorBand } from '../features/components/ErrorBand';
import { PrimaryActions } from '../features/components/PrimaryActions';
import { ServerBrand } from '../features/components/ServerBrand';
import { SocialFloat } from '../features/components/SocialFloat';
import { StatusBand } from '../features/components/StatusBand';
import { WindowChrome } from '../features/components/WindowChrome';
import { ContentGrid } from '../features/panels/ContentGrid';
import { EMPTY_FEEDS } from '../features/panels/feeds';
import { SettingsModal } from '../features/settings/SettingsModal';
import type { VideoSettings } from '../features/settings/videoSettings';
import { failureMessage, failureText } from '../shared/errors';
import { TASK_RECHECK_MS, TASK_RUNNING, updateClientWhenFree } from './clientUpdate';
import { runLauncherUpdate } from './launcherUpdate';
import { IDLE_PROGRESS, type LauncherStatus, type ProgressPayload } from '../shared/types';

// What a page shows of a task it did not start until the task's own progress
// arrives; a second window's launcher never sends it the other's.
const TASK_RUNNING_PROGRESS: ProgressPayload = {
  kind: 'task-running',
  message: TASK_RUNNING,
  current: 0,
  total: 0,
  percent: 0,
};
// Progress the page wrote itself, which says nothing of a task under way.
const PAGE_PROGRESS_KINDS = new Set([IDLE_PROGRESS.kind, 'launcher-update']);

// Once per page load: re-mounting the root (React's strict mode does it on
// purpose) must not check for a launcher update twice. A reload starts over.
let startupUpdateStarted = false;

export function LauncherApp() {
  const [status, setStatus] = useState<LauncherStatus | null>(null);
  // Whatever the launcher served, of any shape: the panels take what they can show.
  const [feeds, setFeeds] = useState<unknown>(EMPTY_FEEDS);
  const [progress, setProgress] = useState<ProgressPayload>(IDLE_PROGRESS);
  const [errorText, setErrorText] = useState('');
  const [localBusy, setLocalBusy] = useState(false);
  // From the end of the self-update until the page's own client update runs.
  const [waiting, setWaiting] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [clientSettings, setClientSettings] = useState<VideoSettings | null>(null);

  const refreshState = useCallback(async () => {
    const next = await invoke<LauncherStatus>('get_state');
    setStatus(next);
    return next;
  }, []);

  const loadContent = useCallback(async () => {
    setFeeds(await invoke<unknown>('get_content'));
  }, []);

  const loadSettings = useCallback(async () => {
    setClientSettings(await invoke<VideoSettings>('get_settings'));
  }, []);

  // Resolves to false only when quietWhenTaskRuns kept the launcher's refusal
  // for a task already under way off the error band.
  const runAction = useCallback(
    async (task: () => Promise<unknown>, quietWhenTaskRuns = false) => {
      setErrorText('');
      setLocalBusy(true);
      try {
        await task();
        await refreshState();
      } catch (failure) {
        if (quietWhenTaskRuns && failure === TASK_RUNNING) return false;
        setErrorText(failureMessage(failure));
      } finally {
        setLocalBusy(false);
      }
      return true;
    },
    [refreshState],
  );

  useEffect(() => {
    let mounted = true;
    let unlisten: (() => void) | undefined;
    const removeListener = (remove: () => void) => {
      try {
        remove();
      } catch {
        // The page is going away; a listener left behind does no harm.
      }
    };

    const statusOrFailure = () =>
      refreshState().catch((failure: unknown) => {
        setErrorText(failureText(failure));
        return null;
      });
    const firstStatus = statusOrFailure();
    loadContent().catch(() => {});
    loadSettings().catch(() => {});

    listen<ProgressPayload>('launcher-progress', (event) => setProgress(event.payload)).then(
      (remove) => {
        if (!mounted) {
          removeListener(remove);
          return;
        }
        unlisten = remove;
        if (startupUpdateStarted) return;
        startupUpdateStarted = true;
        runLauncherUpdate(
          { setErrorText, setBusy: setLocalBusy, setProgress },
          { checkUpdate, relaunch },
        ).then(
          (installed) => {
            if (!installed && mounted) {
              void updateClientWhenFree({
                firstStatus,
                refreshStatus: statusOrFailure,
                runUpdate: () => runAction(() => invoke('update_game'), true),
                setWaiting: (waiting) => {
                  if (waiting) setErrorText('');
                  setWaiting(waiting);
                },
                showTaskRunning: () =>
                  setProgress((shown) =>
                    PAGE_PROGRESS_KINDS.has(shown.kind) ? TASK_RUNNING_PROGRESS : shown,
                  ),
                stillMounted: () => mounted,
                pause: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
              });
            }
          },
          (failure: unknown) => setErrorText(failureText(failure)),
        );
      },
      (failure: unknown) => setErrorText(failureText(failure)),
    );

    return () => {
      mounted = false;
      if (unlisten) removeListener(unlisten);
    };
  }, [refreshState, loadContent, loadSettings, runAction]);

  // A status that says the launcher is busy came from a task this page did not
  // start: nothing else would ask again once that task ends, so the page asks
  // itself until the status is free. While the start-up update waits, it asks.
  const [recheck, setRecheck] = useState(0);
  useEffect(() => {
    if (status?.busy !== true || waiting) return;
    const timer = setTimeout(() => {
      refreshState().catch((failure: unknown) => {
        setErrorText(failureText(failure));
        setRecheck((count) => count + 1);
      });
    }, TASK_RECHECK_MS);
    return () => clearTimeout(timer);
  }, [status, recheck, waiting, refreshState]);

  const busy = localBusy || waiting || status?.busy === true;
  const playable = status !== null && status.gameExists === true && !busy;

  const saveSettings = (edited: VideoSettings) =>
    runAction(async () => {
      const saved = await invoke<VideoSettings>('save_settings', { settings: edited });
      setClientSettings(saved);
      setSettingsOpen(false);
    });

  return (
    <main className="shell">
      <WindowChrome onFailure={setErrorText} />
      <ServerBrand />
      <SocialFloat onFailure={setErrorText} />
      <section className="bottomStack">
        <StatusBand status={status} progress={progress}>
          <PrimaryActions
            busy={busy}
            playable={playable}
            onSettings={() => setSettingsOpen(true)}
            onUpdate={() => void runAction(() => invoke('update_game'))}
            onRepair={() => void runAction(() => invoke('repair_game'))}
            onPlay={() => void runAction(() => invoke('play_game'))}
          />
        </StatusBand>
        {errorText !== '' && <ErrorBand text={errorText} />}
        <ContentGrid feeds={feeds} />
      </section>
      {settingsOpen && clientSettings && (
        <SettingsModal
          settings={clientSettings}
          onClose={() => setSettingsOpen(false)}
          onSave={(edited) => void saveSettings(edited)}
        />
      )}
    </main>
  );
}
