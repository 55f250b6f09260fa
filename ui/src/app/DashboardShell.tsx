import { useCallback, useEffect, useMemo, useState } from 'react';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { Icon } from '../components/Icon';
import { LogoMark } from '../components/Logo';
import { Modal } from '../components/Modal';
import { HeaderRecorder } from '../features/recorder/HeaderRecorder';
import { RecorderDock } from '../features/recorder/RecorderDock';
import { RecorderProvider, useRecorder } from '../features/recorder/RecorderProvider';
import { SignInScreen } from '../features/sign-in/SignInScreen';
import { onServiceReachable, useServiceReachable } from '../lib/connectivity';
import { registerDevice } from '../lib/device';
import { installHistoryButtons } from '../lib/historyButtons';
import { NavigationContext, makeGo, type Go } from '../lib/navigation';
import { onPreferencesSaved } from '../lib/profileChanges';
import { useQueryParams } from '../lib/queryRouter';
import { NetworkError, api } from '../lib/serviceClient';
import { clearToken, clearTokenAndWait, currentToken, sessionNotRemembered } from '../lib/session';
import { useShortcuts } from '../lib/shortcuts';
import { STORAGE_KEYS, localStore } from '../lib/storage';
import { usePolling } from '../lib/usePolling';
import { NARROW_WINDOW, useMediaQuery } from '../lib/useMediaQuery';
import { NotificationsMenu } from './NotificationsMenu';
import { cachedProfile, displayName, initialOf, type Profile } from './profile';
import { SCREENS } from './screens';
import { positionFrom, sectionFor } from './sections';
import { SessionNotices } from './SessionNotices';
import { ShortcutsDialog } from './ShortcutsDialog';
import { Sidebar } from './Sidebar';
import './shell.css';

export type SessionState = 'checking' | 'in' | 'out';

// What signing out asks first: a running recording can be stopped and uploaded, or left recording.
type SignOutQuestion = 'plain' | 'recording' | 'uploading';

// A service that does not answer a sign-out in this time is not waited for: the app signs out all the same.
const LOGOUT_TIMEOUT_MS = 5000;
// How often a service that could not be reached is tried again.
const OFFLINE_PROBE_MS = 10_000;

/** "offline" when the service could not be reached: a signed-in user stays signed in meanwhile. */
async function checkSession(): Promise<'in' | 'out' | 'offline'> {
  try {
    const body = await api.get<{ authenticated?: unknown }>('/api/auth/session');
    return body.authenticated === true ? 'in' : 'out';
  } catch (err) {
    return err instanceof NetworkError ? 'offline' : 'out';
  }
}

/** Moves focus to the current screen's search field once it shows (the vault's, after Ctrl+K). */
function focusSearchField(triesLeft = 30): void {
  const field = document.querySelector<HTMLInputElement>('main input[type="search"]');
  if (field) field.focus();
  else if (triesLeft > 0) requestAnimationFrame(() => focusSearchField(triesLeft - 1));
}

export function DashboardShell() {
  // The service authenticates by bearer token only, so without a token the answer is known: skip
  // the round trip and show the sign-in screen at once.
  const [session, setSession] = useState<SessionState>(() => (currentToken() ? 'checking' : 'out'));

  // Only the first check counts; later changes come from sign-in and sign-out.
  useEffect(() => {
    if (!currentToken()) return;
    let live = true;
    void checkSession().then((found) => live && setSession((s) => (s === 'checking' ? (found === 'out' ? 'out' : 'in') : s)));
    return () => {
      live = false;
    };
  }, []);

  if (session === 'checking') return <OpeningScreen />;
  if (session === 'out') return <SignInScreen onSuccess={() => setSession('in')} />;
  return <Workspace onSignedOut={() => setSession('out')} />;
}

function OpeningScreen() {
  return (
    <div className="opening" role="status">
      <LogoMark size={56} className="opening__logo" />
      <p>Opening your vault…</p>
    </div>
  );
}

function Workspace({ onSignedOut }: { onSignedOut: () => void }) {
  const [menuOpen, setMenuOpen] = useState(false);
  const go = useMemo(() => makeGo(() => setMenuOpen(false)), []);
  return (
    <RecorderProvider go={go}>
      <WorkspaceView go={go} menuOpen={menuOpen} setMenuOpen={setMenuOpen} onSignedOut={onSignedOut} />
    </RecorderProvider>
  );
}

interface WorkspaceViewProps {
  go: Go;
  menuOpen: boolean;
  setMenuOpen: (open: boolean) => void;
  onSignedOut: () => void;
}

function WorkspaceView({ go, menuOpen, setMenuOpen, onSignedOut }: WorkspaceViewProps) {
  const [profile, setProfile] = useState<Profile | null>(cachedProfile);
  const [openActions, setOpenActions] = useState(0);
  const [confirmSignOut, setConfirmSignOut] = useState<SignOutQuestion | null>(null);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const narrow = useMediaQuery(NARROW_WINDOW);
  const params = useQueryParams();
  const recorder = useRecorder();
  const reachable = useServiceReachable();
  const section = sectionFor(params.get('tab'));

  // Runs each time the session becomes "in" (this component mounts exactly then), and again when the
  // service answers after it could not be reached.
  const loadWorkspace = useCallback((isLive: () => boolean) => {
    void registerDevice();
    api
      .get<Profile>('/api/me')
      .then((me) => {
        localStore.set(STORAGE_KEYS.me, JSON.stringify(me));
        if (isLive()) setProfile(me);
      })
      .catch(() => undefined);
    api
      .get<{ items?: unknown }>('/api/action-items?completed=false')
      .then((body) => {
        if (isLive() && Array.isArray(body.items)) setOpenActions(body.items.length);
      })
      .catch(() => undefined);
  }, []);

  useEffect(installHistoryButtons, []);

  useEffect(() => {
    let live = true;
    loadWorkspace(() => live);
    const stop = onServiceReachable((back) => back && loadWorkspace(() => live));
    return () => {
      live = false;
      stop();
    };
  }, [loadWorkspace]);

  // While the service cannot be reached, it is asked again now and then (and when the network returns).
  // Once it answers, a session it no longer knows ends here too.
  const probe = useCallback(() => {
    void checkSession().then((found) => {
      if (found !== 'out') return;
      clearToken();
      localStore.remove(STORAGE_KEYS.me);
      onSignedOut();
    });
  }, [onSignedOut]);
  usePolling(probe, OFFLINE_PROBE_MS, !reachable);
  useEffect(() => {
    if (reachable) return;
    window.addEventListener('online', probe);
    return () => window.removeEventListener('online', probe);
  }, [reachable, probe]);
  // A name changed in settings shows in the sidebar at once and in the cached copy for the next start.
  useEffect(
    () =>
      onPreferencesSaved((preferences) =>
        setProfile((current) => {
          const next = { ...current, preferences: { ...current?.preferences, ...preferences } };
          localStore.set(STORAGE_KEYS.me, JSON.stringify(next));
          return next;
        }),
      ),
    [],
  );

  const signOut = useCallback(async () => {
    setConfirmSignOut(null);
    try {
      await api.post('/api/auth/logout', undefined, { signal: AbortSignal.timeout(LOGOUT_TIMEOUT_MS) });
    } catch {
      // signed out locally all the same
    }
    // The stored token must be gone before the sign-in screen shows, or the next launch would be signed in.
    await clearTokenAndWait().catch(() => undefined);
    setProfile(null);
    localStore.remove(STORAGE_KEYS.me);
    onSignedOut();
  }, [onSignedOut]);

  const closeSignOut = useCallback(() => setConfirmSignOut(null), []);
  const closeMenu = useCallback(() => setMenuOpen(false), [setMenuOpen]);

  const askSignOut = () => {
    const now = recorder.state.name;
    setConfirmSignOut(now === 'recording' || now === 'paused' ? 'recording' : now === 'stopping' || now === 'uploading' ? 'uploading' : 'plain');
  };

  // Signs out once the recording is uploaded; a failed upload keeps the session, and the dock says why.
  const stopThenSignOut = async () => {
    setConfirmSignOut(null);
    if (await recorder.stop()) await signOut();
  };

  useShortcuts({
    record: recorder.toggleRecording,
    pause: recorder.togglePause,
    search: () => {
      go('vault');
      focusSearchField();
    },
    settings: () => go('settings'),
    help: () => setShortcutsOpen(true),
  });

  const Screen = SCREENS[section.id];
  const sidebar = (
    <Sidebar current={section.id} go={go} profile={profile} openActions={openActions} narrow={narrow} onClose={closeMenu} onSignOut={askSignOut} />
  );

  return (
    <NavigationContext value={go}>
      <div className="shell" data-narrow={narrow}>
        {!narrow && sidebar}
        {narrow && menuOpen && (
          <Modal variant="drawer" label="Menu" onClose={closeMenu}>
            {sidebar}
          </Modal>
        )}
        <div className="shell__main">
          <header className="header" data-lumra-drag-region>
            {narrow && (
              <button type="button" className="icon-button" aria-label="Open menu" title="Open menu" onClick={() => setMenuOpen(true)}>
                <Icon name="menu" />
              </button>
            )}
            <div className="header__titles" data-lumra-drag-region>
              <h1 className="header__title">{section.title}</h1>
              <p className="header__subtitle">{section.subtitle}</p>
            </div>
            <div className="header__actions">
              <NotificationsMenu go={go} />
              <HeaderRecorder />
            </div>
          </header>
          <SessionNotices offline={!reachable} notRemembered={sessionNotRemembered()} />
          {/* Focusable, so the keyboard can scroll it even on a screen with no control in view. */}
          <main className="content" key={section.id} aria-label={section.title} tabIndex={0}>
            <Screen
              go={go}
              meeting={params.get('meeting')}
              position={positionFrom(params.get('t'))}
              onOpenCount={setOpenActions}
              displayName={displayName(profile)}
              initial={initialOf(profile)}
            />
          </main>
        </div>
        <RecorderDock />
        {shortcutsOpen && <ShortcutsDialog onClose={() => setShortcutsOpen(false)} />}
        {confirmSignOut === 'recording' && (
          <ConfirmDialog
            title="Stop the recording first?"
            text="A recording is running. Stop it and upload it before you sign out, or sign out and let it keep recording — it shows here again when you sign back in."
            altLabel="Keep recording"
            onAlt={() => void signOut()}
            confirmLabel="Stop and upload"
            onCancel={closeSignOut}
            onConfirm={() => void stopThenSignOut()}
          />
        )}
        {(confirmSignOut === 'plain' || confirmSignOut === 'uploading') && (
          <ConfirmDialog
            title="Sign out?"
            text={
              confirmSignOut === 'uploading'
                ? 'Your recording is still uploading. If you sign out now, it stays on this computer and you can upload it after you sign in again.'
                : "You'll need to sign in again to open your vault."
            }
            confirmLabel="Sign out"
            onCancel={closeSignOut}
            onConfirm={() => void signOut()}
          />
        )}
      </div>
    </NavigationContext>
  );
}
