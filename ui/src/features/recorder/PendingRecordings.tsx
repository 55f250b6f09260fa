import { useState } from 'react';
import { Badge } from '../../components/Badge';
import { ConfirmDialog } from '../../components/ConfirmDialog';
import type { PendingRecording } from '../../lib/bridge';
import { pendingTitle, recordingSize, recordingWhen } from './recorderText';

interface PendingRecordingsProps {
  recordings: PendingRecording[];
  onUpload: (recording: PendingRecording) => void;
  onDiscard: (recording: PendingRecording) => void;
}

/** Recordings kept on this computer whose upload failed or never ran, each to upload again or to discard. */
export function PendingRecordings({ recordings, onUpload, onDiscard }: PendingRecordingsProps) {
  const [asking, setAsking] = useState<PendingRecording | null>(null);
  if (recordings.length === 0) return null;
  const title = pendingTitle(recordings.length);

  return (
    <div className="dock__pending" role="group" aria-label={title}>
      <h2 className="dock__pending-title">{title}</h2>
      <ul className="dock__pending-list">
        {recordings.map((r) => {
          const when = recordingWhen(r.startedAt);
          return (
            <li key={r.path} className="dock__pending-item" aria-label={`Recording of ${when}`}>
              <div className="dock__pending-text">
                <span className="dock__pending-when">{when}</span>
                <span className="dock__pending-size">
                  {recordingSize(r.bytes)}
                  {r.recovered && (
                    <Badge tone="saffron" title="Saved from a recording that was cut short when the app or the computer stopped">
                      Recovered
                    </Badge>
                  )}
                </span>
              </div>
              <button type="button" className="button button--ghost" onClick={() => setAsking(r)}>
                Discard
              </button>
              <button type="button" className="button button--primary" onClick={() => onUpload(r)}>
                Upload
              </button>
            </li>
          );
        })}
      </ul>
      {asking && (
        <ConfirmDialog
          title="Discard this recording?"
          text={`The recording of ${recordingWhen(asking.startedAt)} will be deleted from this computer. It was never uploaded, so it cannot be brought back.`}
          confirmLabel="Discard"
          danger
          onCancel={() => setAsking(null)}
          onConfirm={() => {
            setAsking(null);
            onDiscard(asking);
          }}
        />
      )}
    </div>
  );
}
