import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { LauncherApp } from './app/LauncherApp';
import './styles.css';

// Rendered at once rather than in a later task: the first screen commits
// while the script runs, and its start-up calls go out before the first
// paint (which decodes the large artwork) instead of after it.
const root = createRoot(document.getElementById('root')!);
flushSync(() => {
  root.render(
    <StrictMode>
      <LauncherApp />
    </StrictMode>,
  );
});
