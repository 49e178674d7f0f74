// The desktop system as the service names it, from the page's user agent.
export function getPlatform(userAgent: string = navigator.userAgent): 'macos' | 'windows' | 'linux' {
  const ua = userAgent.toLowerCase();
  if (ua.includes('mac')) return 'macos';
  if (ua.includes('win')) return 'windows';
  return 'linux';
}
