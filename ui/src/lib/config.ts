// Build settings of the interface (see vite.config.ts).
export const DEFAULT_SERVICE_ORIGIN: string = import.meta.env.VITE_LUMRA_SERVICE_URL || 'http://127.0.0.1:8787';
export const ANALYTICS_KEY: string = import.meta.env.VITE_POSTHOG_KEY ?? '';
export const ANALYTICS_HOST: string = import.meta.env.VITE_POSTHOG_HOST ?? 'https://eu.i.posthog.com';
export const TERMS_URL: string = import.meta.env.VITE_LUMRA_TERMS_URL ?? 'https://lumra.app/terms';
export const PRIVACY_URL: string = import.meta.env.VITE_LUMRA_PRIVACY_URL ?? 'https://lumra.app/privacy';
