import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
// Base styles first, so each feature's stylesheet can refine them.
import './styles/index.css';
import { DashboardShell } from './app/DashboardShell';
import { handleDeepLink, interceptSignInLinks, takeBrowserSignInReturn } from './features/sign-in/providerSignIn';
import { initAnalytics } from './lib/analytics';
import { installDeepLinkIntake, runUpdaterCheck } from './lib/bridge';
import { loadServiceAddress } from './lib/serviceAddress';
import { loadSessionToken } from './lib/session';
import { installTheme } from './lib/theme';

// The theme first, so that the first paint already has the user's colours.
installTheme();
// Start-up order: the first three steps start without waiting for one another; the interface mounts
// once the stored session token and the desktop app's service address have been looked up, whatever the
// outcome. Service requests need no set-up: every one goes through lib/serviceClient.
void installDeepLinkIntake((url) => void handleDeepLink(url), interceptSignInLinks);
// A browser sign-in coming back exchanges its code and reloads; there is nothing to mount before.
const signingIn = takeBrowserSignInReturn();
void initAnalytics();
void runUpdaterCheck();
void Promise.all([loadSessionToken().catch(() => undefined), loadServiceAddress()])
  .catch(() => undefined)
  .finally(() => {
    if (signingIn) return;
    createRoot(document.getElementById('root')!).render(
      <StrictMode>
        <DashboardShell />
      </StrictMode>,
    );
  });
