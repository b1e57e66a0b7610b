import { Minus, Square, X } from 'lucide-react';
import { appWindow, DRAG_REGION_ATTRIBUTE } from '../../shared/shell';
import { failureText } from '../../shared/errors';

interface WindowChromeProps {
  onFailure: (text: string) => void;
}

/** The title strip of the frameless window: drag region and window buttons. */
export function WindowChrome({ onFailure }: WindowChromeProps) {
  const run = (operation: () => Promise<void>) => {
    operation().catch((failure: unknown) => onFailure(failureText(failure)));
  };
  const dragMarker = { [DRAG_REGION_ATTRIBUTE]: '' };

  return (
    <div className="windowChrome">
      <div
        className="windowDrag"
        {...dragMarker}
        onMouseDown={() => run(appWindow.startDragging)}
      />
      <div className="windowControls">
        <button
          type="button"
          className="windowControlButton"
          title="Minimizar"
          aria-label="Minimizar"
          onClick={() => run(appWindow.minimize)}
        >
          <Minus size={16} />
        </button>
        <button
          type="button"
          className="windowControlButton"
          title="Maximizar"
          aria-label="Maximizar"
          onClick={() => run(appWindow.toggleMaximize)}
        >
          <Square size={13} />
        </button>
        <button
          type="button"
          className="windowControlButton closeButton"
          title="Fechar"
          aria-label="Fechar"
          onClick={() => run(appWindow.close)}
        >
          <X size={17} />
        </button>
      </div>
    </div>
  );
}
