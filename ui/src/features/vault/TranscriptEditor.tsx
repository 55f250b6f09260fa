import { useState } from 'react';
import { formatClock } from '../../lib/format';
import type { Segment } from './api';
import { EditorActions } from './EditorActions';
import { cleanSegments, nextLine, parseClock, withStart } from './transcriptTime';

interface TranscriptEditorProps {
  segments: Segment[];
  saving: boolean;
  onSave: (segments: Segment[]) => void;
  onCancel: () => void;
  onDirty: (dirty: boolean) => void;
}

interface Row extends Segment {
  key: number;
  /** The time field as typed; read when it loses focus. */
  clock: string;
}

/** The transcript's lines: start time, speaker and text per line, saved together. */
export function TranscriptEditor({ segments, saving, onSave, onCancel, onDirty }: TranscriptEditorProps) {
  const [rows, setRowsState] = useState<Row[]>(() => segments.map((s, key) => ({ ...s, key, clock: formatClock(s.startMs) })));
  const [nextKey, setNextKey] = useState(segments.length);
  const setRows = (update: (rows: Row[]) => Row[]) => {
    onDirty(true);
    setRowsState(update);
  };
  const update = (key: number, change: Partial<Row>) => setRows((list) => list.map((r) => (r.key === key ? { ...r, ...change } : r)));

  const readClock = (row: Row) => {
    const ms = parseClock(row.clock);
    if (ms === null) setRowsState((list) => list.map((r) => (r.key === row.key ? { ...r, clock: formatClock(r.startMs) } : r)));
    else update(row.key, { ...withStart(row, ms), clock: formatClock(ms) });
  };

  return (
    <form
      className="editor"
      aria-label="Edit transcript"
      onSubmit={(e) => {
        e.preventDefault();
        onSave(cleanSegments(rows.map(({ speaker, text, startMs, endMs }) => ({ speaker, text, startMs, endMs }))));
      }}
    >
      <ol className="editor__lines">
        {rows.map((row, index) => (
          <li key={row.key} className="editor__line" aria-label={`Line ${index + 1}`}>
            <input className="input editor__clock" aria-label="Time" value={row.clock} onChange={(e) => update(row.key, { clock: e.target.value })} onBlur={() => readClock(row)} />
            <input className="input" aria-label="Speaker" placeholder="Speaker" value={row.speaker ?? ''} onChange={(e) => update(row.key, { speaker: e.target.value })} />
            <textarea className="input editor__text" aria-label="Text" placeholder="What was said…" value={row.text} onChange={(e) => update(row.key, { text: e.target.value })} />
            <button type="button" className="link-button" onClick={() => setRows((list) => list.filter((r) => r.key !== row.key))}>
              Delete line
            </button>
          </li>
        ))}
      </ol>
      <button
        type="button"
        className="link-button"
        onClick={() => {
          setRows((list) => [...list, { ...nextLine(list), key: nextKey, clock: formatClock(nextLine(list).startMs) }]);
          setNextKey((k) => k + 1);
        }}
      >
        + Add line
      </button>
      <EditorActions saving={saving} label="Save transcript" onCancel={onCancel} />
    </form>
  );
}
