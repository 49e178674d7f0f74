// Where the account service and the maker's pages are. The running program hands the page its
// service address (window.__VOXALUNE_CONFIG__, set before any page script runs); a page built on
// its own falls back to the build's value.

declare global {
  interface Window {
    __VOXALUNE_CONFIG__?: { apiBase?: string };
  }
}

function fromProgram(): string | undefined {
  const base = typeof window === 'undefined' ? undefined : window.__VOXALUNE_CONFIG__?.apiBase;
  return typeof base === 'string' && base !== '' ? base : undefined;
}

export const API_BASE: string = (fromProgram() ?? import.meta.env.VITE_API_BASE_URL ?? '').replace(/\/+$/, '');
export const WEBSITE_URL: string = import.meta.env.VITE_WEBSITE_URL || 'https://voxalune.app';
export const DOWNLOAD_URL: string = import.meta.env.VITE_DOWNLOAD_URL || 'https://voxalune.app/download';
export const SUPPORT_EMAIL: string = import.meta.env.VITE_SUPPORT_EMAIL || 'support@voxalune.app';

export const APP_VERSION = '0.1.0';
