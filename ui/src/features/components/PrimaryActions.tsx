import { Download, Play, Settings, Wrench } from 'lucide-react';

interface PrimaryActionsProps {
  busy: boolean;
  playable: boolean;
  onSettings: () => void;
  onUpdate: () => void;
  onRepair: () => void;
  onPlay: () => void;
}

export function PrimaryActions(props: PrimaryActionsProps) {
  const { busy, playable } = props;
  return (
    <div className="primaryActions">
      <button
        type="button"
        className="iconButton"
        title="Configurações"
        aria-label="Configurações"
        onClick={props.onSettings}
      >
        <Settings size={19} />
      </button>
      <button type="button" className="secondaryButton" disabled={busy} onClick={props.onUpdate}>
        <Download size={18} />
        Atualizar
      </button>
      <button type="button" className="secondaryButton" disabled={busy} onClick={props.onRepair}>
        <Wrench size={18} />
        Reparar
      </button>
      <button type="button" className="playButton" disabled={!playable} onClick={props.onPlay}>
        <Play size={22} fill="currentColor" />
        Jogar
      </button>
    </div>
  );
}
