import { invokeCommand, isDesktopShell } from './bridge';

// Inside the desktop app the service's address is the app's (LUMRA_SERVICE_URL, else Settings → "Service
// address", else the build's): the shell says which at start-up, and its connection policy follows the same
// address. In a browser the build's address applies.

export type ServiceAddressSource = 'environment' | 'settings' | 'build';

export interface ServiceAddress {
  url: string;
  source: ServiceAddressSource;
  /** The build's address: what applies when none is saved. */
  built: string;
}

export interface ServiceReach {
  reachable: boolean;
  /** Why not, in a few words ("connection refused"); absent when reachable or when nobody could say. */
  reason?: string;
}

let shellAddress: ServiceAddress | null = null;

function parseAddress(value: unknown): ServiceAddress | null {
  const given = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  if (typeof given.url !== 'string' || !/^https?:\/\//.test(given.url)) return null;
  const source = given.source === 'environment' || given.source === 'settings' ? given.source : 'build';
  const url = given.url.replace(/\/+$/, '');
  return { url, source, built: typeof given.built === 'string' ? given.built : url };
}

/** Asks the shell (once at start-up, and again for Settings); outside it, or when it cannot say, null. */
export async function loadServiceAddress(): Promise<ServiceAddress | null> {
  if (!isDesktopShell()) return null;
  shellAddress = parseAddress(await invokeCommand('plugin:service|address').catch(() => null));
  return shellAddress;
}

/** The shell's address, or null (in a browser, or before `loadServiceAddress`). */
export function shellServiceAddress(): ServiceAddress | null {
  return shellAddress;
}

/** Whether a Lumra service answers at `url`. Only the desktop app can tell why not. */
export async function checkServiceReach(url: string): Promise<ServiceReach> {
  if (!isDesktopShell()) return { reachable: false };
  const value = await invokeCommand<Record<string, unknown>>('plugin:service|check', { url });
  return {
    reachable: value?.reachable === true,
    ...(typeof value?.reason === 'string' && value.reason ? { reason: value.reason } : {}),
  };
}

/** The sentence for a service that does not answer. */
export function unreachableText(url: string, reason?: string): string {
  return reason ? `Lumra could not reach the service at ${url} (${reason}).` : `Lumra could not reach the service at ${url}.`;
}

/** The sentence for `url` not answering, with the reason when the desktop app can find it out. */
export async function describeUnreachable(url: string): Promise<string> {
  const reach = await checkServiceReach(url).catch((): ServiceReach => ({ reachable: false }));
  return unreachableText(url, reach.reachable ? undefined : reach.reason);
}

/** Forgets the loaded address (tests). */
export function resetServiceAddress(): void {
  shellAddress = null;
}
