import { useState } from 'react';
import { errorText } from '../../lib/errorText';
import { DEFAULT_TEMPLATE, SUMMARY_TEMPLATES } from '../../lib/summaryTemplates';
import { regenerateSummary, type Summary } from './api';


/** Asks the service for a new summary with another template or the user's own instructions. */
export function RegeneratePanel({ meetingId, onSummary }: { meetingId: string; onSummary: (summary: Summary) => void }) {
  const [template, setTemplate] = useState<string>(DEFAULT_TEMPLATE);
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
        {SUMMARY_TEMPLATES.map((t) => (
          <option key={t.id} value={t.id}>
            {t.label}
          </option>
        ))}
      </select>
      {custom ? (
        <textarea dir="auto" className="input" aria-label="Custom prompt" placeholder="Describe how you want this meeting summarized…" value={prompt} onChange={(e) => setPrompt(e.target.value)} />
      ) : (
        <p className="meeting__muted">{SUMMARY_TEMPLATES.find((t) => t.id === template)?.description}</p>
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
