import siteIcon from '../../assets/site.png';
import discordIcon from '../../assets/discord.png';
import whatsIcon from '../../assets/whats.png';
import facebookIcon from '../../assets/facebook.png';

export interface SocialLink {
  label: string;
  icon: string;
  url: string;
}

// The site is the content server's own host; the other three are placeholders
// until the service's pages exist.
export const SOCIAL_LINKS: readonly SocialLink[] = [
  { label: 'Site', icon: siteIcon, url: 'https://content.skarnhold.com.br/' },
  { label: 'Discord', icon: discordIcon, url: 'https://discord.gg/substituir' },
  { label: 'WhatsApp', icon: whatsIcon, url: 'https://wa.me/substituir' },
  { label: 'Facebook', icon: facebookIcon, url: 'https://www.facebook.com/substituir' },
];
