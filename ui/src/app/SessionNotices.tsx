import { useState } from 'react';
import { Icon } from '../components/Icon';

export const OFFLINE_TEXT = 'Offline — recordings are kept and uploaded when the service is back';
export const NOT_REMEMBERED_TEXT = 'No keyring is running, so Lumra cannot remember your sign-in; you will be asked again next time.';

/** Lines under the header about the session itself: the service out of reach, a sign-in that will not be kept. */
export function SessionNotices({ offline, remembered }: { offline: boolean; remembered: boolean }) {
  const [keyringSeen, setKeyringSeen] = useState(false);
  if (!offline && (remembered || keyringSeen)) return null;
  return (
    <div className="session-notices">
      {offline && (
        <p className="session-notice" data-tone="offline" role="status">
          {OFFLINE_TEXT}
        </p>
      )}
      {!remembered && !keyringSeen && (
        <p className="session-notice" data-tone="warning" role="status">
          <span>{NOT_REMEMBERED_TEXT}</span>
          <button type="button" className="icon-button icon-button--small" aria-label="Dismiss" title="Dismiss" onClick={() => setKeyringSeen(true)}>
            <Icon name="close" size={16} />
          </button>
        </p>
      )}
    </div>
  );
}
