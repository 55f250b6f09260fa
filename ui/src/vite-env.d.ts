/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_LUMRA_SERVICE_URL: string;
  readonly VITE_LUMRA_BLOB_API_URL?: string;
  readonly VITE_POSTHOG_KEY?: string;
  readonly VITE_POSTHOG_HOST?: string;
  readonly VITE_LUMRA_TERMS_URL?: string;
  readonly VITE_LUMRA_PRIVACY_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}

declare module 'posthog-js/dist/module.slim.no-external.js' {
  export { default } from 'posthog-js';
}
