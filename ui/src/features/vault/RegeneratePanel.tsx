import { useState } from 'react';
import { errorText } from '../../lib/errorText';
import { regenerateSummary, type Summary } from './api';

export const TEMPLATES = [
  { id: 'general', label: 'General', description: 'Balanced editorial summary. Good default for any meeting.' },
  { id: 'sales', label: 'Sales call', description: 'Buyer needs, objections, budget/timeline, and next steps.' },
  { id: 'one-on-one', label: '1:1 / Check-in', description: 'Updates, blockers, feedback, and growth/career notes.' },
  { id: 'standup', label: 'Standup', description: 'Per-person done / doing / blockers, terse.' },
  { id: 'interview', label: 'Interview', description: 'Candidate signals, strengths, concerns, recommendation.' },
  { id: 'client', label: 'Client meeting', description: 'Requirements, decisions, risks, and deliverables.' },
  { id: 'custom', label: 'Custom prompt', description: 'Write your own instructions for how to summarize.' },
] as const;

/** Asks the service for a new summary with another template or the user's own instructions. */
export function RegeneratePanel({ meetingId, onSummary }: { meetingId: string; onSummary: (summary: Summary) => void }) {
  const [template, setTemplate] = useState<string>('general');
  const [prompt, setPrompt] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const custom = template === 'custom';

  const regenerate = async () => {
    setBusy(true);
    setError('');
    try {
      onSummary(await regenerateSummary(meetingId, custom ? { customPrompt: prompt } : { template }));
    } catch (err) {
      setError(errorText(err, 'Could not regenerate. Try again.'));
      setBusy(false);
    }
  };

  return (
    <section className="tool-panel" aria-label="Regenerate summary">
      <p>Re-summarize this meeting with a different template.</p>
      <select className="input" aria-label="Summary template" value={template} onChange={(e) => setTemplate(e.target.value)}>
        {TEMPLATES.map((t) => (
          <option key={t.id} value={t.id}>
            {t.label}
          </option>
        ))}
      </select>
      {custom ? (
        <textarea className="input" aria-label="Custom prompt" placeholder="Describe how you want this meeting summarized…" value={prompt} onChange={(e) => setPrompt(e.target.value)} />
      ) : (
        <p className="meeting__muted">{TEMPLATES.find((t) => t.id === template)?.description}</p>
      )}
      <div className="tool-panel__row">
        <button type="button" className="button button--primary" disabled={busy || (custom && !prompt.trim())} onClick={() => void regenerate()}>
          {busy ? 'Regenerating…' : 'Regenerate summary'}
        </button>
        {error && (
          <span className="meeting__error" role="alert">
            {error}
          </span>
        )}
      </div>
    </section>
  );
}
