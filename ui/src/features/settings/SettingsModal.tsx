import { useState } from 'react';
import { RotateCcw } from 'lucide-react';
import {
  defaultVideoSettings,
  EFFECT_QUALITIES,
  FPS_CAPS,
  RESOLUTIONS,
  TEXTURE_QUALITIES,
  WINDOW_MODES,
  type Choice,
  type VideoSettings,
} from './videoSettings';
import { ChoiceSelect } from './ChoiceSelect';

interface SettingsModalProps {
  settings: VideoSettings;
  onClose: () => void;
  onSave: (settings: VideoSettings) => void;
}

type TextMember = 'resolution' | 'windowMode' | 'textureQuality' | 'effectQuality';
type NumberMember = 'brightness' | 'musicVolume' | 'effectsVolume';

const SLIDERS: { label: string; member: NumberMember }[] = [
  { label: 'Brilho', member: 'brightness' },
  { label: 'Volume Música', member: 'musicVolume' },
  { label: 'Volume Efeitos', member: 'effectsVolume' },
];

// The launcher only replies with accepted values; should another one arrive,
// it stays on show rather than being silently replaced by the first option.
function withCurrent<T>(choices: Choice<T>[], current: T): Choice<T>[] {
  return choices.some((choice) => choice.value === current)
    ? choices
    : [...choices, { value: current, text: String(current) }];
}

/** The client's video and sound settings, edited on a copy until saved. */
export function SettingsModal({ settings, onClose, onSave }: SettingsModalProps) {
  const [edited, setEdited] = useState<VideoSettings>(() => ({ ...settings }));

  const set = <K extends keyof VideoSettings>(member: K, value: VideoSettings[K]) =>
    setEdited((copy) => ({ ...copy, [member]: value }));

  const textSelect = (label: string, member: TextMember, choices: Choice<string>[]) => (
    <ChoiceSelect
      key={member}
      label={label}
      value={edited[member]}
      choices={withCurrent(choices, edited[member])}
      onChange={(value) => set(member, value)}
    />
  );

  const resolutions = RESOLUTIONS.map((resolution) => ({ value: resolution, text: resolution }));

  return (
    <div className="modalOverlay">
      <section
        className="modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="settingsModalTitle"
      >
        <header className="modalHeader">
          <h3 id="settingsModalTitle">Configurações</h3>
          <button
            type="button"
            className="iconButton"
            title="Restaurar padrao"
            aria-label="Restaurar padrao"
            onClick={() => setEdited({ ...defaultVideoSettings })}
          >
            <RotateCcw size={18} />
          </button>
        </header>

        <div className="settingsPanel">
          <div className="settingsGrid">
            {textSelect('Resolução', 'resolution', resolutions)}
            {textSelect('Modo da Janela', 'windowMode', WINDOW_MODES)}
            {textSelect('Textura', 'textureQuality', TEXTURE_QUALITIES)}
            {textSelect('Efeito', 'effectQuality', EFFECT_QUALITIES)}
          </div>
          <div className="sliderGrid">
            {SLIDERS.map(({ label, member }) => (
              <label key={member}>
                {label}
                <input
                  type="range"
                  min={0}
                  max={100}
                  step={1}
                  value={edited[member]}
                  onChange={(event) => set(member, Number(event.target.value))}
                />
              </label>
            ))}
          </div>
          <ChoiceSelect
            className="fpsSetting"
            label="Limite de FPS"
            value={edited.fpsCap}
            choices={withCurrent(FPS_CAPS, edited.fpsCap)}
            onChange={(value) => set('fpsCap', value)}
          />
        </div>

        <footer className="modalActions">
          <button type="button" className="secondaryButton" onClick={onClose}>
            Cancelar
          </button>
          <button type="button" className="playButton" onClick={() => onSave({ ...edited })}>
            Salvar
          </button>
        </footer>
      </section>
    </div>
  );
}
