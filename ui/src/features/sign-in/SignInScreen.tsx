import { useEffect, useState, type FormEvent } from 'react';
import { Icon } from '../../components/Icon';
import { LogoMark } from '../../components/Logo';
import { PRIVACY_URL, TERMS_URL } from '../../lib/config';
import { errorText } from '../../lib/errorText';
import { NetworkError } from '../../lib/serviceClient';
import { describeUnreachable } from '../../lib/serviceAddress';
import { serviceBaseUrl } from '../../lib/session';
import { loadProviders, login, resetPassword, sendResetCode, signUp, verifyEmail, type Providers } from './api';
import { authErrorMessage } from './authErrors';
import { CodeBoxes } from './CodeBoxes';
import { PasswordField } from './PasswordField';
import './signin.css';

export type SignInMode = 'login' | 'signup' | 'verify' | 'forgot' | 'reset';

interface ModeText {
  title: string;
  subtitle: (pendingEmail: string) => string;
  submit: string;
  fallbackError: string;
}

const MODES: Record<SignInMode, ModeText> = {
  login: {
    title: 'Welcome back',
    subtitle: () => 'Sign in with your email and password to open your vault.',
    submit: 'Sign in',
    fallbackError: 'Could not sign in.',
  },
  signup: {
    title: 'Create your account',
    subtitle: () => 'Start capturing meetings without a bot ever joining the call.',
    submit: 'Create account',
    fallbackError: 'Could not create account.',
  },
  verify: {
    title: 'Verify your email',
    subtitle: (email) => `Enter the 6-digit code we sent to ${email || 'your email'}.`,
    submit: 'Verify & open vault',
    fallbackError: 'Invalid code.',
  },
  forgot: {
    title: 'Forgot password',
    subtitle: () => "Enter your email and we'll send a reset code.",
    submit: 'Send reset code',
    fallbackError: 'Could not send reset code.',
  },
  reset: {
    title: 'Set a new password',
    subtitle: (email) => `Enter the code sent to ${email || 'your email'} and choose a new password.`,
    submit: 'Reset & open vault',
    fallbackError: 'Could not reset password.',
  },
};

const MISMATCH = 'Passwords do not match.';

/** Takes `authError` out of the address (without a history entry) and returns its message. */
function consumeAuthError(): string {
  const params = new URLSearchParams(window.location.search);
  const code = params.get('authError');
  if (code === null) return '';
  params.delete('authError');
  const rest = params.toString();
  window.history.replaceState(window.history.state, '', window.location.pathname + (rest ? `?${rest}` : ''));
  return authErrorMessage(code);
}

export function SignInScreen({ onSuccess }: { onSuccess: () => void }) {
  const [mode, setMode] = useState<SignInMode>('login');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [code, setCode] = useState('');
  const [pendingEmail, setPendingEmail] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(() => (typeof window === 'undefined' ? '' : consumeAuthError()));
  const [showPassword, setShowPassword] = useState(false);
  const [showConfirm, setShowConfirm] = useState(false);
  const [providers, setProviders] = useState<Providers>({ google: false, apple: false });

  useEffect(() => {
    const controller = new AbortController();
    loadProviders(controller.signal)
      .then(setProviders)
      .catch(() => undefined);
    return () => controller.abort();
  }, []);

  const switchMode = (next: SignInMode) => {
    setMode(next);
    setError('');
    setCode('');
    setPassword('');
    setConfirm('');
    setShowPassword(false);
    setShowConfirm(false);
  };

  const text = MODES[mode];
  const target = pendingEmail || email;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    if ((mode === 'signup' || mode === 'reset') && password !== confirm) {
      setError(MISMATCH);
      return;
    }
    setBusy(true);
    setError('');
    try {
      switch (mode) {
        case 'login':
          await login(email, password);
          onSuccess();
          break;
        case 'signup':
          await signUp(email, password);
          setPendingEmail(email);
          switchMode('verify');
          break;
        case 'verify':
          await verifyEmail(target, code);
          onSuccess();
          break;
        case 'forgot':
          await sendResetCode(email);
          setPendingEmail(email);
          switchMode('reset');
          break;
        case 'reset':
          await resetPassword(target, code, password);
          onSuccess();
          break;
      }
    } catch (err) {
      // Nothing answered: say where the app tried and, when it can tell, why.
      setError(err instanceof NetworkError ? await describeUnreachable(serviceBaseUrl()) : errorText(err, text.fallbackError));
    } finally {
      setBusy(false);
    }
  };

  const showProviders = (mode === 'login' || mode === 'signup') && (providers.google || providers.apple);
  const usesEmail = mode === 'login' || mode === 'signup' || mode === 'forgot';
  const usesCode = mode === 'verify' || mode === 'reset';
  const usesPassword = mode === 'login' || mode === 'signup' || mode === 'reset';
  const usesConfirm = mode === 'signup' || mode === 'reset';

  return (
    <div className="signin">
      <div className="signin__drag" data-lumra-drag-region />
      <MarketingPanel />
      <main className="signin__main">
        <div className="signin__card" data-mode={mode}>
          <div className="signin__brand">
            <LogoMark size={36} />
            <span className="brand-word">Lumra</span>
          </div>
          <h1 className="signin__title">{text.title}</h1>
          <p className="signin__subtitle">{text.subtitle(pendingEmail)}</p>

          {showProviders && (
            <div className="signin__providers">
              {providers.google && (
                <a className="provider-button" href="/api/auth/oauth/google/start">
                  <img src="./logos/google.svg" alt="" width={20} height={20} />
                  Continue with Google
                </a>
              )}
              {providers.apple && (
                <a className="provider-button provider-button--apple" href="/api/auth/oauth/apple/start">
                  <img src="./logos/apple.svg" alt="" width={20} height={20} />
                  Continue with Apple
                </a>
              )}
              <div className="divider" role="separator">
                <span>or</span>
              </div>
            </div>
          )}

          <form className="signin__form" onSubmit={submit} noValidate={false}>
            {usesEmail && (
              <div className="field">
                <label className="visually-hidden" htmlFor="signin-email">
                  Email
                </label>
                <input
                  id="signin-email"
                  className="input"
                  type="email"
                  required
                  autoFocus
                  autoComplete="email"
                  placeholder="you@company.com"
                  value={email}
                  onChange={(e) => setEmail(e.target.value)}
                />
              </div>
            )}
            {usesCode && <CodeBoxes value={code} onChange={setCode} />}
            {usesPassword && (
              <PasswordField
                label={mode === 'login' ? 'Password' : 'New password'}
                placeholder={mode === 'login' ? 'Password' : 'New password (min 8 chars)'}
                value={password}
                onChange={setPassword}
                autoComplete={mode === 'login' ? 'current-password' : 'new-password'}
                shown={showPassword}
                onToggle={() => setShowPassword((v) => !v)}
              />
            )}
            {usesConfirm && (
              <PasswordField
                label="Confirm password"
                placeholder="Confirm password"
                value={confirm}
                onChange={setConfirm}
                autoComplete="new-password"
                shown={showConfirm}
                onToggle={() => setShowConfirm((v) => !v)}
              />
            )}
            <button className="button button--primary button--block" type="submit" disabled={busy}>
              {busy ? '…' : text.submit}
            </button>
            {error && (
              <p className="form-error" role="alert">
                <Icon name="close" size={16} />
                <span>{error}</span>
              </p>
            )}
          </form>

          <nav className="signin__links" aria-label="Other sign-in options">
            {mode === 'login' && (
              <>
                <button type="button" className="link-button" onClick={() => switchMode('signup')}>
                  Create account
                </button>
                <button type="button" className="link-button" onClick={() => switchMode('forgot')}>
                  Forgot password?
                </button>
              </>
            )}
            {mode === 'signup' && (
              <button type="button" className="link-button" onClick={() => switchMode('login')}>
                Already have an account?
              </button>
            )}
            {mode === 'verify' && (
              <button type="button" className="link-button" onClick={() => switchMode('signup')}>
                Use a different email
              </button>
            )}
            {mode === 'forgot' && (
              <button type="button" className="link-button" onClick={() => switchMode('login')}>
                Back to sign in
              </button>
            )}
            {mode === 'reset' && (
              <button type="button" className="link-button" onClick={() => switchMode('forgot')}>
                Resend code
              </button>
            )}
          </nav>

          <p className="signin__legal">
            By continuing you agree to Lumra's{' '}
            <a href={TERMS_URL} target="_blank" rel="noreferrer">
              Terms
            </a>{' '}
            &amp;{' '}
            <a href={PRIVACY_URL} target="_blank" rel="noreferrer">
              Privacy
            </a>
            . Your meetings are never sold or used to train models.
          </p>
        </div>
      </main>
    </div>
  );
}

function MarketingPanel() {
  const claims = ['Bot-free capture on Google Meet', 'Hinglish in, clean English out', 'Recaps delivered to WhatsApp'];
  return (
    <aside className="signin__panel" aria-label="About Lumra">
      <div className="signin__panel-brand">
        <LogoMark size={32} className="logo--on-dark" />
        <span className="brand-word">Lumra</span>
      </div>
      <div className="signin__panel-body">
        <h2 className="panel-heading">
          No bot <em>ever</em> joins your meeting.
        </h2>
        <p className="panel-line">
          Your meetings, summarised the moment you stop — action items, follow-ups, and answers, built for how India
          actually works.
        </p>
        <ul className="panel-claims">
          {claims.map((claim) => (
            <li key={claim}>
              <span className="panel-claim-icon">
                <Icon name="check" size={16} />
              </span>
              {claim}
            </li>
          ))}
        </ul>
      </div>
      <Waveform />
    </aside>
  );
}

/** A quiet decorative waveform along the panel's foot. */
function Waveform() {
  const bars = [6, 14, 22, 12, 30, 18, 40, 26, 16, 34, 22, 10, 28, 44, 30, 18, 24, 12, 20, 8, 16, 26, 14, 6];
  return (
    <svg className="signin__wave" viewBox="0 0 240 48" preserveAspectRatio="none" aria-hidden="true">
      {bars.map((h, i) => (
        <rect key={i} x={i * 10 + 2} y={24 - h / 2} width="4" height={h} rx="2" />
      ))}
    </svg>
  );
}
