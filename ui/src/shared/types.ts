/** The reply of `get_state`. */
export interface LauncherStatus {
  baseDir?: string;
  gameDir?: string;
  gameExecutable?: string;
  installedVersion?: string | null;
  gameExists?: boolean;
  busy?: boolean;
  manifestUrl?: string;
}

/** The payload of "launcher-progress", and what the self-update writes in the same shape. */
export interface ProgressPayload {
  kind: string;
  message: string;
  current: number;
  total: number;
  percent: number;
}

export const IDLE_PROGRESS: ProgressPayload = {
  kind: 'idle',
  message: 'Pronto',
  current: 0,
  total: 0,
  percent: 0,
};
