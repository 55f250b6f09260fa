import { useState } from 'react';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import { EmptyState } from '../../components/EmptyState';
import { Icon } from '../../components/Icon';
import { Notice, Panel } from '../../components/Panel';
import { PlaceholderCards } from '../../components/PlaceholderCards';
import { errorText } from '../../lib/errorText';
import { formatDate } from '../../lib/format';
import { useResource } from '../../lib/useResource';
import { loadDevices, revokeDevice, type Device } from './api';

const PLATFORM_NAMES: Record<string, string> = {
  'desktop-linux': 'Linux',
  'desktop-mac': 'macOS',
  'desktop-win': 'Windows',
  ios: 'iOS',
  android: 'Android',
};

export const platformName = (platform: string) => PLATFORM_NAMES[platform] ?? platform;

export function DevicesScreen() {
  const { data, loading, error: loadError, setData } = useResource('devices', loadDevices);
  const [confirming, setConfirming] = useState<Device | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  if (loading && !data) return <PlaceholderCards count={3} layout="rows" label="Loading your devices…" />;
  // An outage must not look like an account without devices.
  if (!data && loadError) return <Notice tone="error">Could not load your devices. Please refresh and try again.</Notice>;
  const devices = data ?? [];

  const revoke = async (device: Device) => {
    setBusy(true);
    setError('');
    try {
      await revokeDevice(device.id);
      // Only a revoke the service confirmed takes the row away.
      setData((list) => list?.filter((d) => d.id !== device.id));
    } catch (err) {
      setError(errorText(err, 'Could not revoke that device. Please try again.', { network: 'Could not reach Lumra. Please try again.' }));
    } finally {
      setBusy(false);
      setConfirming(null);
    }
  };

  return (
    <div className="screen-stack">
      {error && <Notice tone="error">{error}</Notice>}
      {devices.length === 0 ? (
        <EmptyState title="No devices yet" icon="devices">
          Install the Lumra desktop or mobile app and sign in to see your devices here.
        </EmptyState>
      ) : (
        <Panel title="Signed-in apps">
          <ul className="rows">
            {devices.map((device) => (
              <li key={device.id} className="item-row">
                <span className="row-icon" aria-hidden="true">
                  <Icon name="devices" size={18} />
                </span>
                <span className="row-text">
                  <span className="row-title" dir="auto">
                    {device.name || platformName(device.platform)}
                  </span>
                  <span className="row-line row-line--wrap">
                    {platformName(device.platform)} · Last seen {formatDate(device.lastSeenAt)}
                  </span>
                </span>
                <button type="button" className="button button--ghost" aria-label="Revoke device" title="Revoke device" onClick={() => setConfirming(device)}>
                  Revoke
                </button>
              </li>
            ))}
          </ul>
        </Panel>
      )}
      {confirming && (
        <ConfirmDialog
          title="Remove this device?"
          text="It will be signed out automatically."
          confirmLabel="Revoke"
          busyLabel="Revoking…"
          busy={busy}
          danger
          onCancel={() => setConfirming(null)}
          onConfirm={() => void revoke(confirming)}
        />
      )}
    </div>
  );
}
