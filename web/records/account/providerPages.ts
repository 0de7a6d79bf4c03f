// The operator's own web pages that the account page links to: the user-centre site where the
// user signs in, and the page that then shows the account token.
import endpoints from '@config/endpoints';
import { openUrl } from '../../host/opener';
import { toProvider } from '../../store/types';
import type { AccountProvider } from '../api';

export interface ProviderWebPages {
  websiteUrl: string;
  /** The site's host alone, as the help text shows it. */
  websiteHost: string;
  tokenApiUrl: string;
}

const TOKEN_PATH: Record<AccountProvider, string> = {
  hypergryph: '/account/info/hg',
  gryphline: '/cookie_store/account_token',
};

export function getProviderWebPages(provider: AccountProvider | string): ProviderWebPages {
  const p = toProvider(provider);
  const { userCenter, webApi } = endpoints.operator[p].hosts;
  const site = new URL(userCenter);
  return {
    websiteUrl: `${site.origin}/`,
    websiteHost: site.host,
    tokenApiUrl: new URL(webApi).origin + TOKEN_PATH[p],
  };
}

/** Opens the address in the default browser; when the opener fails, in a new browsing context. */
export async function openExternalUrl(url: string): Promise<void> {
  try {
    await openUrl(url);
  } catch (err) {
    console.error('Failed to open URL:', err);
    window.open(url, '_blank');
  }
}
