import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
// Base styles first, so each feature's stylesheet can refine them.
import './styles/index.css';
import { Boot } from './app/Boot';
import { handleDeepLink, interceptSignInLinks, takeBrowserSignInReturn } from './features/sign-in/providerSignIn';
import { initAnalytics } from './lib/analytics';
import { installDeepLinkIntake, runUpdaterCheck } from './lib/bridge';
import { loadServiceAddress } from './lib/serviceAddress';
import { loadSessionToken } from './lib/session';
import { installTheme } from './lib/theme';

// The theme first, so that the first paint already has the user's colours.
installTheme();
// Start-up order: nothing before the first paint waits for anything outside the page. The interface mounts
// at once and shows the dashboard once the stored session token (the keyring) and the desktop app's service
// address have been looked up, whatever the outcome; analytics and the update check wait until the interface
// is on screen. Service requests need no set-up: every one goes through lib/serviceClient.
void installDeepLinkIntake((url) => void handleDeepLink(url), interceptSignInLinks);
// A browser sign-in coming back exchanges its code and reloads; there is nothing to mount before.
const signingIn = takeBrowserSignInReturn();
const ready = Promise.all([loadSessionToken().catch(() => undefined), loadServiceAddress()]);
let painted = false;
function afterFirstPaint() {
  if (painted) return;
  painted = true;
  void initAnalytics();
  void runUpdaterCheck();
}
if (signingIn) {
  void initAnalytics();
} else {
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <Boot ready={ready} onPainted={afterFirstPaint} />
    </StrictMode>,
  );
}
