import { DeviceList, read, type Device } from '@lumra/contracts';
import { api, apiPath } from '../../lib/serviceClient';

export type { Device };

export async function loadDevices(signal: AbortSignal): Promise<Device[]> {
  return read(DeviceList, await api.get('/api/devices', { signal }))?.devices ?? [];
}

export const revokeDevice = (id: string) => api.del(apiPath`/api/devices/${id}`);
