import type { ProgressPayload } from '../../shared/types';

export function ProgressBlock({ progress }: { progress: ProgressPayload }) {
  const percent = progress.percent;
  return (
    <div className="progressWrap">
      <div className="progressText">
        <span>{progress.message}</span>
        <strong>{percent}%</strong>
      </div>
      <div
        className="progressTrack"
        role="progressbar"
        aria-label={progress.message}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <div className="progressFill" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}
