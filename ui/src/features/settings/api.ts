import { Me, read, type Preferences } from '@lumra/contracts';
import { api } from '../../lib/serviceClient';

export type { Preferences };

export interface Account {
  email: string;
  preferences: Partial<Preferences>;
}

export async function loadAccount(signal: AbortSignal): Promise<Account> {
  const me = read(Me, await api.get('/api/me', { signal }));
  return { email: me?.email ?? '', preferences: me?.preferences ?? {} };
}

export const savePreferences = (preferences: Preferences) => api.patch<{ preferences?: unknown }>('/api/me', preferences);
export const deleteAccount = (confirm: string) => api.del('/api/me', { body: { confirm } });
