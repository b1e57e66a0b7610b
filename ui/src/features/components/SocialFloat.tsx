import { invoke } from '../../shared/shell';
import { failureText } from '../../shared/errors';
import { SOCIAL_LINKS } from './socialLinks';

interface SocialFloatProps {
  onFailure: (text: string) => void;
}

export function SocialFloat({ onFailure }: SocialFloatProps) {
  const open = (url: string) => {
    invoke('open_url', { url }).catch((failure: unknown) => onFailure(failureText(failure)));
  };

  return (
    <nav className="socialFloat" aria-label="Links oficiais">
      {SOCIAL_LINKS.map((link) => (
        <button
          key={link.label}
          type="button"
          className="socialButton"
          title={link.label}
          aria-label={link.label}
          onClick={() => open(link.url)}
        >
          <img className="socialIcon" src={link.icon} alt="" />
        </button>
      ))}
    </nav>
  );
}
