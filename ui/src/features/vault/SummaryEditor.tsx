import { useState } from 'react';
import { Icon } from '../../components/Icon';
import type { ActionItem, DraftChannel, MeetingDetail, Summary } from './api';
import { EditorActions } from './EditorActions';
import { InlineField, InlineTools } from './InlineField';
import { BLOCK_LABELS, cleanActionItems, htmlToBlocks, newBlock, summaryHtmlToSave, type Block, type BlockType } from './summaryBlocks';

export interface SummaryEdit {
  title: string;
  summary: Required<Pick<Summary, 'title' | 'summaryHtml' | 'actionItems' | 'followupDrafts'>>;
}

interface SummaryEditorProps {
  detail: MeetingDetail;
  saving: boolean;
  onSave: (edit: SummaryEdit) => void;
  onCancel: () => void;
  /** Reports whether anything differs from what was opened. */
  onDirty: (dirty: boolean) => void;
}

const DRAFT_CHANNELS: Array<{ id: DraftChannel; label: string }> = [
  { id: 'email', label: 'Email' },
  { id: 'whatsapp', label: 'WhatsApp' },
  { id: 'slack', label: 'Slack' },
];
const BLOCK_TYPES = Object.keys(BLOCK_LABELS) as BlockType[];
const isList = (type: BlockType) => type === 'bullets' || type === 'numbered';

/** Title, summary sections, action items and follow-up drafts of one meeting, saved together. */
export function SummaryEditor({ detail, saving, onSave, onCancel, onDirty }: SummaryEditorProps) {
  const summary = detail.summary;
  const originalHtml = summary?.summaryHtml ?? '';
  const [start] = useState(() => htmlToBlocks(originalHtml));
  const [title, setTitle] = useState(detail.meeting.title ?? summary?.title ?? '');
  const [blocks, setBlocksState] = useState(start);
  const [items, setItemsState] = useState<ActionItem[]>(() => (summary?.actionItems ?? []).map((i) => ({ ...i })));
  const [drafts, setDraftsState] = useState<Record<DraftChannel, string>>(() => ({
    email: summary?.followupDrafts?.email ?? '',
    whatsapp: summary?.followupDrafts?.whatsapp ?? '',
    slack: summary?.followupDrafts?.slack ?? '',
  }));

  // Every change marks the editor dirty; only a save or cancel clears it (the view goes away).
  const touched = <T,>(set: (v: T) => void) => (v: T) => {
    onDirty(true);
    set(v);
  };
  const setBlocks = touched<Block[] | ((b: Block[]) => Block[])>(setBlocksState);
  const setItems = touched<ActionItem[] | ((b: ActionItem[]) => ActionItem[])>(setItemsState);
  const setDrafts = touched<(d: Record<DraftChannel, string>) => Record<DraftChannel, string>>(setDraftsState);

  const updateBlock = (id: string, change: Partial<Block>) => setBlocks((list) => list.map((b) => (b.id === id ? { ...b, ...change } : b)));
  const move = (index: number, by: -1 | 1) =>
    setBlocks((list) => {
      const next = [...list];
      [next[index], next[index + by]] = [next[index + by]!, next[index]!];
      return next;
    });
  const updateItem = (index: number, change: Partial<ActionItem>) => setItems((list) => list.map((item, i) => (i === index ? { ...item, ...change } : item)));

  const save = () => {
    const cleanTitle = title.trim() || 'Untitled';
    onSave({
      title: cleanTitle,
      summary: { title: cleanTitle, summaryHtml: summaryHtmlToSave(blocks, start, originalHtml), actionItems: cleanActionItems(items), followupDrafts: drafts },
    });
  };

  return (
    <form
      className="editor"
      aria-label="Edit meeting"
      onSubmit={(e) => {
        e.preventDefault();
        save();
      }}
    >
      <label className="editor__field">
        <span>Title</span>
        <input dir="auto" className="input" placeholder="Meeting title" value={title} onChange={(e) => touched(setTitle)(e.target.value)} />
      </label>

      <section className="editor__group" aria-labelledby="edit-summary">
        <div className="editor__group-head">
          <h3 id="edit-summary">Summary</h3>
          <InlineTools />
        </div>
        {blocks.length === 0 && <p className="meeting__muted">No summary yet. Add a section below to get started.</p>}
        {blocks.map((block, index) => (
          <div key={block.id} className="editor__card" role="group" aria-label={`${BLOCK_LABELS[block.type]} ${index + 1}`}>
            <div className="editor__card-head">
              <span className="editor__type">{BLOCK_LABELS[block.type]}</span>
              <button type="button" className="link-button" disabled={index === 0} onClick={() => move(index, -1)}>
                Move up
              </button>
              <button type="button" className="link-button" disabled={index === blocks.length - 1} onClick={() => move(index, 1)}>
                Move down
              </button>
              <button type="button" className="link-button" onClick={() => setBlocks((list) => list.filter((b) => b.id !== block.id))}>
                Delete section
              </button>
            </div>
            {block.type === 'heading' && (
              <InlineField label="Section heading" placeholder="Section heading" singleLine html={block.html} onChange={(html) => updateBlock(block.id, { html })} />
            )}
            {block.type === 'paragraph' && (
              <InlineField label="Paragraph" placeholder="Write a paragraph…" html={block.html} onChange={(html) => updateBlock(block.id, { html })} />
            )}
            {isList(block.type) && (
              <ol className="editor__items">
                {block.items.map((item, i) => (
                  // An item's field holds its own text: the fields start afresh when items come or go.
                  <li key={`${i}/${block.items.length}`}>
                    <span className="editor__marker" aria-hidden="true">
                      {block.type === 'numbered' ? `${i + 1}.` : '•'}
                    </span>
                    <InlineField
                      label="List item"
                      placeholder="List item"
                      singleLine
                      html={item}
                      onChange={(html) => updateBlock(block.id, { items: block.items.map((v, j) => (j === i ? html : v)) })}
                    />
                    <button type="button" className="link-button" onClick={() => updateBlock(block.id, { items: block.items.filter((_, j) => j !== i) })}>
                      Remove item
                    </button>
                  </li>
                ))}
              </ol>
            )}
            {isList(block.type) && (
              <button type="button" className="link-button" onClick={() => updateBlock(block.id, { items: [...block.items, ''] })}>
                + Add item
              </button>
            )}
          </div>
        ))}
        <div className="editor__add">
          {BLOCK_TYPES.map((type) => (
            <button key={type} type="button" className="button button--ghost" onClick={() => setBlocks((list) => [...list, newBlock(type)])}>
              <Icon name="plus" size={16} />
              {BLOCK_LABELS[type]}
            </button>
          ))}
        </div>
      </section>

      <section className="editor__group" aria-labelledby="edit-items">
        <h3 id="edit-items">Action items</h3>
        {items.length === 0 && <p className="meeting__muted">No action items. Add one below.</p>}
        {items.map((item, index) => (
          <div key={item.id ?? `new-${index}`} className="editor__item" role="group" aria-label={`Action item ${index + 1}`}>
            <input type="checkbox" aria-label="Completed" checked={item.completed} onChange={(e) => updateItem(index, { completed: e.target.checked })} />
            <input dir="auto" className="input" aria-label="Task" placeholder="Task" value={item.task} onChange={(e) => updateItem(index, { task: e.target.value })} />
            <input dir="auto" className="input" aria-label="Owner" placeholder="Owner" value={item.owner ?? ''} onChange={(e) => updateItem(index, { owner: e.target.value })} />
            <button type="button" className="link-button" onClick={() => setItems((list) => list.filter((_, i) => i !== index))}>
              Delete task
            </button>
          </div>
        ))}
        <button type="button" className="link-button" onClick={() => setItems((list) => [...list, { task: '', owner: null, completed: false }])}>
          + Add task
        </button>
      </section>

      <section className="editor__group" aria-labelledby="edit-drafts">
        <h3 id="edit-drafts">Follow-up drafts</h3>
        {DRAFT_CHANNELS.map(({ id, label }) => (
          <label key={id} className="editor__field">
            <span>{label}</span>
            <textarea dir="auto"
              className="input editor__text"
              placeholder={`${label} follow-up draft…`}
              value={drafts[id]}
              onChange={(e) => setDrafts((d) => ({ ...d, [id]: e.target.value }))}
            />
          </label>
        ))}
      </section>

      <EditorActions saving={saving} label="Save changes" onCancel={onCancel} />
    </form>
  );
}
