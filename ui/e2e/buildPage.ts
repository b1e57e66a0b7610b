// Builds the page into dist once before the browser tests, exactly as the
// shell's build embeds it.
import { build } from 'vite';

export default async function buildPage() {
  await build({ logLevel: 'warn' });
}
