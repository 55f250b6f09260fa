import type { MeetingDetail } from './api';
import { actionItemsCsv, csvFileName, downloadCsv, printMeeting, transcriptCsv } from './exports';

/** "Save as PDF" prints a document made for paper; the two CSV files download directly. */
export function ExportPanel({ detail }: { detail: MeetingDetail }) {
  const title = detail.meeting.title || detail.summary?.title || '';
  const items = detail.summary?.actionItems ?? [];
  const lines = detail.transcript?.segments ?? [];
  return (
    <section className="tool-panel tool-panel__row" aria-label="Export">
      <button type="button" className="button button--ghost" onClick={() => printMeeting(detail)}>
        Save as PDF
      </button>
      <button type="button" className="button button--ghost" disabled={items.length === 0} onClick={() => downloadCsv(csvFileName(title, 'action-items'), actionItemsCsv(items))}>
        Action items CSV
      </button>
      <button type="button" className="button button--ghost" disabled={lines.length === 0} onClick={() => downloadCsv(csvFileName(title, 'transcript'), transcriptCsv(lines))}>
        Transcript CSV
      </button>
    </section>
  );
}
