import { memo, useState } from 'react';
import { formatClock } from '../../lib/format';
import { useStableHandler } from '../../lib/useStableHandler';
import { useVirtualList } from '../../lib/useVirtualList';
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
}

const LINE_GUESS = 64;

/**
 * The transcript's lines, edited one at a time: every line shows as text with its own Edit button,
 * and the one being edited shows its time, speaker and text fields. However long the transcript, a
 * keystroke re-renders that one line, and only the lines near the view are in the page.
 */
export function TranscriptEditor({ segments, saving, onSave, onCancel, onDirty }: TranscriptEditorProps) {
  const [rows, setRowsState] = useState<Row[]>(() => segments.map((s, key) => ({ ...s, key })));
  const [nextKey, setNextKey] = useState(segments.length);
  const [editing, setEditing] = useState<number | null>(null);
  // The line just closed gets focus back on its Edit button.
  const [closed, setClosed] = useState<number | null>(null);
  const { attachList, measure, rows: shown, flow, totalSize, scrollToIndex } = useVirtualList({
    count: rows.length,
    estimateSize: () => LINE_GUESS,
    getItemKey: (i) => rows[i]!.key,
  });

  const setRows = (update: (rows: Row[]) => Row[]) => {
    onDirty(true);
    setRowsState(update);
  };
  const onChange = useStableHandler((key: number, change: Partial<Segment>) =>
    setRows((list) => list.map((r) => (r.key === key ? { ...r, ...change } : r))),
  );
  const onDelete = useStableHandler((key: number) => {
    setEditing(null);
    setRows((list) => list.filter((r) => r.key !== key));
  });
  const onEdit = useStableHandler((key: number | null) => {
    setClosed(key === null ? editing : null);
    setEditing(key);
  });

  const addLine = () => {
    const line = { ...nextLine(rows), key: nextKey };
    setRows((list) => [...list, line]);
    setNextKey((k) => k + 1);
    setEditing(line.key);
    scrollToIndex(rows.length);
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
      <ol ref={attachList} className="editor__lines virtual-list" data-flow={flow} style={flow ? undefined : { height: totalSize }}>
        {shown.map(({ index, start }) => {
          const row = rows[index]!;
          return (
            <TranscriptLine
              key={row.key}
              measureRow={measure}
              index={index}
              transform={flow ? undefined : `translateY(${start}px)`}
              row={row}
              editing={editing === row.key}
              refocus={closed === row.key}
              onChange={onChange}
              onDelete={onDelete}
              onEdit={onEdit}
            />
          );
        })}
      </ol>
      <button type="button" className="link-button" onClick={addLine}>
        + Add line
      </button>
      <EditorActions saving={saving} label="Save transcript" onCancel={onCancel} />
    </form>
  );
}

interface LineProps {
  measureRow: (node: HTMLElement | null) => void;
  index: number;
  transform: string | undefined;
  row: Row;
  editing: boolean;
  /** Just closed: its Edit button takes focus. */
  refocus: boolean;
  onChange: (key: number, change: Partial<Segment>) => void;
  onDelete: (key: number) => void;
  onEdit: (key: number | null) => void;
}

const TranscriptLine = memo(function TranscriptLine({ measureRow, index, transform, row, editing, refocus, onChange, onDelete, onEdit }: LineProps) {
  const number = index + 1;
  const place = { ref: measureRow, 'data-index': index, style: transform ? { transform } : undefined };
  if (!editing) {
    return (
      <li className="editor__line editor__line--read virtual-row" aria-label={`Line ${number}`} {...place}>
        <span className="editor__time">{formatClock(row.startMs)}</span>
        <span className="editor__said" dir="auto">
          {row.speaker && <strong dir="auto">{row.speaker}: </strong>}
          {row.text || <em className="editor__empty">Empty line</em>}
        </span>
        <button type="button" className="link-button" aria-label={`Edit line ${number}`} autoFocus={refocus} onClick={() => onEdit(row.key)}>
          Edit
        </button>
      </li>
    );
  }
  return (
    <li className="editor__line virtual-row" aria-label={`Line ${number}`} {...place}>
      <ClockField row={row} onChange={onChange} />
      <input className="input" aria-label="Speaker" placeholder="Speaker" dir="auto" value={row.speaker ?? ''} onChange={(e) => onChange(row.key, { speaker: e.target.value })} />
      <textarea
        className="input editor__text"
        aria-label="Text"
        placeholder="What was said…"
        dir="auto"
        autoFocus
        value={row.text}
        onChange={(e) => onChange(row.key, { text: e.target.value })}
      />
      <span className="editor__line-tools">
        <button type="button" className="link-button" onClick={() => onDelete(row.key)}>
          Delete line
        </button>
        <button type="button" className="link-button" onClick={() => onEdit(null)}>
          Done
        </button>
      </span>
    </li>
  );
});

/** The line's start as typed; read when the field loses focus, and put back as it was when it does not parse. */
function ClockField({ row, onChange }: { row: Row; onChange: LineProps['onChange'] }) {
  const [clock, setClock] = useState(() => formatClock(row.startMs));
  const read = () => {
    const ms = parseClock(clock);
    if (ms === null) {
      setClock(formatClock(row.startMs));
      return;
    }
    setClock(formatClock(ms));
    if (ms !== row.startMs) onChange(row.key, withStart(row, ms));
  };
  return <input className="input editor__clock" aria-label="Time" value={clock} onChange={(e) => setClock(e.target.value)} onBlur={read} />;
}
