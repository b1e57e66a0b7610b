import { CircleAlert } from 'lucide-react';
import { translateError } from '../../shared/errors';

export function ErrorBand({ text }: { text: string }) {
  return (
    <section className="errorBand" role="alert" title={text}>
      <CircleAlert size={18} />
      <span>{translateError(text)}</span>
    </section>
  );
}
