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
import { runLauncherUpdate } from './launcherUpdate';
import { IDLE_PROGRESS, type LauncherStatus, type ProgressPayload } from '../shared/types';

// How often a page kept busy by the launcher's status asks for it again.
const BUSY_STATUS_RECHECK_MS = 1000;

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
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [clientSettings, setClientSettings] = useState<VideoSettings | null>(null);

  const refreshState = useCallback(async () => {
    setStatus(await invoke<LauncherStatus>('get_state'));
  }, []);

  const loadContent = useCallback(async () => {
    setFeeds(await invoke<unknown>('get_content'));
  }, []);

  const loadSettings = useCallback(async () => {
    setClientSettings(await invoke<VideoSettings>('get_settings'));
  }, []);

  const runAction = useCallback(
    async (task: () => Promise<unknown>) => {
      setErrorText('');
      setLocalBusy(true);
      try {
        await task();
        await refreshState();
      } catch (failure) {
        setErrorText(failureMessage(failure));
      } finally {
        setLocalBusy(false);
      }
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

    refreshState().catch((failure: unknown) => setErrorText(failureText(failure)));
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
            if (!installed && mounted) void runAction(() => invoke('update_game'));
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
  // start (a reload during an update, say): nothing else would ask again once
  // that task ends, so the page asks itself until the status is free.
  const [recheck, setRecheck] = useState(0);
  useEffect(() => {
    if (status?.busy !== true) return;
    const timer = setTimeout(() => {
      refreshState().catch((failure: unknown) => {
        setErrorText(failureText(failure));
        setRecheck((count) => count + 1);
      });
    }, BUSY_STATUS_RECHECK_MS);
    return () => clearTimeout(timer);
  }, [status, recheck, refreshState]);

  const busy = localBusy || status?.busy === true;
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
