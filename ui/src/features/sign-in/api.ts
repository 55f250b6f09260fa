import { api } from '../../lib/serviceClient';

// The sign-in endpoints. Replies that carry a session token are captured by the service client
// itself; the screen needs only success or the failure's text.

export interface Providers {
  google: boolean;
  apple: boolean;
}

export async function loadProviders(signal?: AbortSignal): Promise<Providers> {
  const body = await api.get<Partial<Record<keyof Providers, unknown>>>('/api/auth/oauth/providers', { signal });
  return { google: body.google === true, apple: body.apple === true };
}

export const login = (email: string, password: string) => api.post('/api/auth/login', { email, password });
export const signUp = (email: string, password: string) => api.post('/api/auth/signup', { email, password });
export const verifyEmail = (email: string, code: string) => api.post('/api/auth/verify', { email, code });
export const sendResetCode = (email: string) => api.post('/api/auth/otp', { email });
export const resetPassword = (email: string, code: string, password: string) => api.post('/api/auth/reset-password', { email, code, password });
