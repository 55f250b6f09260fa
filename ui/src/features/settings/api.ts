import { api } from '../../lib/serviceClient';

export interface Preferences {
  displayName: string;
  timezone: string;
  language: string;
  summaryTemplate: string;
  whatsappNumber: string;
  vocabulary: string[];
}

export interface Account {
  email: string;
  preferences: Partial<Preferences>;
}

export async function loadAccount(signal: AbortSignal): Promise<Account> {
  const body = await api.get<{ email?: unknown; preferences?: unknown }>('/api/me', { signal });
  const preferences = body.preferences && typeof body.preferences === 'object' ? (body.preferences as Partial<Preferences>) : {};
  return { email: typeof body.email === 'string' ? body.email : '', preferences };
}

export const savePreferences = (preferences: Preferences) => api.patch<{ preferences?: unknown }>('/api/me', preferences);
export const deleteAccount = (confirm: string) => api.del('/api/me', { body: { confirm } });
