/** The client's video and sound settings, as `get_settings` and `save_settings` carry them. */
export interface VideoSettings {
  resolution: string;
  windowMode: string;
  textureQuality: string;
  effectQuality: string;
  brightness: number;
  musicVolume: number;
  effectsVolume: number;
  fpsCap: number;
}

/** The same values as the launcher's own defaults. */
export const defaultVideoSettings: VideoSettings = {
  resolution: '1920x1080',
  windowMode: 'windowed',
  textureQuality: 'high',
  effectQuality: 'min',
  brightness: 50,
  musicVolume: 80,
  effectsVolume: 80,
  fpsCap: 60,
};

export const RESOLUTIONS = [
  '640x480',
  '800x600',
  '1024x768',
  '1366x768',
  '1600x900',
  '1920x1080',
  '2560x1440',
] as const;

export interface Choice<T> {
  value: T;
  text: string;
}

export const WINDOW_MODES: Choice<string>[] = [
  { value: 'windowed', text: 'Janela' },
  { value: 'fullscreen', text: 'Tela cheia' },
];

export const TEXTURE_QUALITIES: Choice<string>[] = [
  { value: 'high', text: 'Alto' },
  { value: 'low', text: 'Baixo' },
];

export const EFFECT_QUALITIES: Choice<string>[] = [
  { value: 'min', text: 'Mínimo' },
  { value: 'max', text: 'Máximo' },
];

export const FPS_CAPS: Choice<number>[] = [
  { value: 60, text: '60 FPS' },
  { value: 120, text: '120 FPS' },
];
