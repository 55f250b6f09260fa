import { useState } from 'react';
import { Icon } from '../components/Icon';

export const OFFLINE_TEXT = 'Offline — recordings are kept and uploaded when the service is back';

/** Lines under the header about the session itself: the service out of reach, a sign-in kept only until the app ends. */
export function SessionNotices({ offline, notRemembered }: { offline: boolean; notRemembered: string | null }) {
  const [keyringSeen, setKeyringSeen] = useState(false);
  if (!offline && (!notRemembered || keyringSeen)) return null;
  return (
    <div className="session-notices">
      {offline && (
        <p className="session-notice" data-tone="offline" role="status">
          {OFFLINE_TEXT}
        </p>
      )}
      {notRemembered && !keyringSeen && (
        <p className="session-notice" data-tone="warning" role="status">
          <span>{notRemembered}</span>
          <button type="button" className="icon-button icon-button--small" aria-label="Dismiss" title="Dismiss" onClick={() => setKeyringSeen(true)}>
            <Icon name="close" size={16} />
          </button>
        </p>
      )}
    </div>
  );
}
