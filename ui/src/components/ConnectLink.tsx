import { useState, type ReactNode } from 'react';
import { isDesktopShell, openExternal } from '../lib/bridge';
import { connectionStartUrl } from '../lib/connections';
import { errorText } from '../lib/errorText';

/**
 * A link that connects an app at the service. In a browser it is an ordinary link to the service;
 * inside the desktop app the service's pages open in the user's browser instead of the window.
 */
export function ConnectLink({ provider, className = 'button button--primary', children }: { provider: string; className?: string; children: ReactNode }) {
  const [error, setError] = useState('');
  return (
    <>
      <a
        className={className}
        href={connectionStartUrl(provider, false)}
        onClick={(event) => {
          if (!isDesktopShell()) return;
          event.preventDefault();
          setError('');
          openExternal(connectionStartUrl(provider, true)).catch((err: unknown) => setError(errorText(err, 'Could not open your browser.')));
        }}
      >
        {children}
      </a>
      {error && (
        <span className="connect-error" role="alert">
          {error}
        </span>
      )}
    </>
  );
}
