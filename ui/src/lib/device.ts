import { api } from './serviceClient';
import { currentToken } from './session';

const WINDOWS_AGENT = /Windows|Win64|Win32|WOW64/i;
const LINUX_AGENT = /Linux|X11/i;

export function devicePlatform(userAgent: string): { platform: string; name: string } {
  if (WINDOWS_AGENT.test(userAgent)) return { platform: 'desktop-win', name: 'Windows PC' };
  if (LINUX_AGENT.test(userAgent) && !/Android/i.test(userAgent)) return { platform: 'desktop-linux', name: 'Linux PC' };
  return { platform: 'desktop-mac', name: 'Mac' };
}

/** Tells the service that this computer is in use; the reply and any failure are ignored. */
export async function registerDevice(): Promise<void> {
  if (!currentToken()) return;
  try {
    await api.post('/api/devices', devicePlatform(navigator.userAgent));
  } catch {
    // sent again the next time the session opens
  }
}
