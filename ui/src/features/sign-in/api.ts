import { Providers as ProvidersReply, read, type Providers } from '@lumra/contracts';
import { api } from '../../lib/serviceClient';

// The sign-in endpoints. Replies that carry a session token are captured by the service client
// itself; the screen needs only success or the failure's text.

export type { Providers };

export async function loadProviders(signal?: AbortSignal): Promise<Providers> {
  return read(ProvidersReply, await api.get('/api/auth/oauth/providers', { signal })) ?? { google: false, apple: false };
}

export const login = (email: string, password: string) => api.post('/api/auth/login', { email, password });
export const signUp = (email: string, password: string) => api.post('/api/auth/signup', { email, password });
export const verifyEmail = (email: string, code: string) => api.post('/api/auth/verify', { email, code });
export const sendResetCode = (email: string) => api.post('/api/auth/otp', { email });
export const resetPassword = (email: string, code: string, password: string) => api.post('/api/auth/reset-password', { email, code, password });
