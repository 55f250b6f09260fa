import { api, apiPath } from '../../lib/serviceClient';

export interface Device {
  id: string;
  platform: string;
  name: string | null;
  lastSeenAt: string;
}

export async function loadDevices(signal: AbortSignal): Promise<Device[]> {
  const body = await api.get<{ devices?: unknown }>('/api/devices', { signal });
  return Array.isArray(body.devices) ? (body.devices as Device[]) : [];
}

export const revokeDevice = (id: string) => api.del(apiPath`/api/devices/${id}`);
