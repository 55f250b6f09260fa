import { expect } from '@playwright/test';
import { plantMeetings } from './plant';
import { SERVICE_URL } from './support';

// Text that real people write: a pasted address with no place to break, right-to-left titles, and
// names that begin with an emoji made of several code points.

export const LONG_URL = `https://docs.example.com/workspaces/quarterly-planning/${'roadmap-and-budget-review-'.repeat(9)}final?version=3&share=abcdefghijklmnopqrstuvwxyz0123456789`;
/** The service keeps titles to 200 characters: a title that is mostly one unbreakable address. */
export const URL_TITLE = `Notes on ${LONG_URL}`.slice(0, 200);
export const ARABIC_TITLE = 'مراجعة خطة الربع الثالث مع فريق المبيعات';
export const HEBREW_TITLE = 'סקירת תקציב שבועית עם צוות המוצר';
export const EMOJI_NAME = '👩🏽‍💻 Priya Raman';
export const EMOJI_OWNER = '🧑‍🚀 Ana Lopez';
export const ARABIC_OWNER = 'سارة';
export const EMOJI_TITLE = '🚀 Launch retro 👨‍👩‍👧‍👦 with the whole team';

async function hook(path: string, body: unknown): Promise<Record<string, unknown>> {
  const response = await fetch(`${SERVICE_URL}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  expect(response.ok).toBe(true);
  return (await response.json()) as Record<string, unknown>;
}

/** One ready meeting with every part the detail view shows, a short recording included. */
export const RICH_MEETING = {
  title: 'Roadmap review with Northwind',
  platform: 'zoom',
  source: 'desktop',
  durationSeconds: 1260,
  summary: {
    title: 'Roadmap review with Northwind',
    summaryHtml:
      `<h4>Where we landed</h4><p>Northwind wants the <strong>annual plan</strong> if onboarding fits in <em>March</em>. Notes: ${LONG_URL}</p>` +
      '<ul><li>Budget approved for 40 seats</li><li>Security review still open</li></ul><ol><li>Quote</li><li>Contract</li></ol>',
    sentiment: 'positive',
    actionItems: [
      { task: 'Send the revised quote', owner: EMOJI_OWNER, completed: false },
      { task: `Read ${LONG_URL}`, owner: ARABIC_OWNER, completed: false },
      { task: 'Share the onboarding plan', owner: null, completed: true },
    ],
    followupDrafts: { email: 'Subject: Next steps\n\nThanks for the time today.\n- **Quote** by Friday', whatsapp: 'Thanks for today!', slack: 'Recap: quote by Friday' },
  },
  transcript: {
    segments: [
      { speaker: EMOJI_NAME, text: 'Thanks for joining, shall we start with seats?', startMs: 0, endMs: 4000 },
      { speaker: 'Dana Reyes', text: `Forty seats, annual. The plan is at ${LONG_URL}`, startMs: 4000, endMs: 9000 },
      { speaker: ARABIC_OWNER, text: 'نحتاج إلى مراجعة الأمان قبل التوقيع.', startMs: 9000, endMs: 12000 },
      { speaker: EMOJI_NAME, text: 'I will send the quote today.', startMs: 12000, endMs: 16000 },
    ],
  },
  insights: {
    topics: [
      { label: 'Pricing', mentions: 4 },
      { label: 'Security', mentions: 1 },
    ],
    speakerInsights: [
      { speaker: EMOJI_NAME, talkPct: 55, talkMs: 693_000, questions: 3, longestMonologueMs: 95_000, sentiment: 'positive' },
      { speaker: 'Dana Reyes', talkPct: 30, talkMs: 378_000, questions: 1, longestMonologueMs: 61_000, sentiment: 'neutral' },
      { speaker: ARABIC_OWNER, talkPct: 15, talkMs: 189_000, questions: 0, longestMonologueMs: 20_000, sentiment: 'mixed' },
    ],
    chapters: [
      { title: 'Seats and plan', startMs: 0 },
      { title: 'Security', startMs: 9000 },
    ],
    keyMoments: [{ label: 'Budget agreed', quote: 'Forty seats, annual.', speaker: 'Dana Reyes', startMs: 4000, endMs: 9000 }],
    conversation: { totalSpeakers: 3 },
  },
  audio: { seconds: 16, bursts: [[0, 4], [4, 9], [9, 12], [12, 16]] },
};

/**
 * A workspace as a user has it after a few weeks: the rich meeting first, meetings with long,
 * right-to-left and emoji titles, one processing and one failed, notifications, a calendar and an
 * integration. Returns the rich meeting's id.
 */
export async function plantWorkspace(email: string): Promise<string> {
  const day = 86_400_000;
  const at = (daysAgo: number) => new Date(Date.now() - daysAgo * day).toISOString();
  const [rich] = await plantMeetings(email, [
    { ...RICH_MEETING, createdAt: at(0) },
    { title: ARABIC_TITLE, source: 'desktop', durationSeconds: 2700, createdAt: at(1), summary: { title: '', summaryHtml: '<p>تمت مناقشة الأهداف.</p>', actionItems: [{ task: 'إرسال العرض', owner: ARABIC_OWNER, completed: false }] } },
    { title: HEBREW_TITLE, source: 'web', durationSeconds: 1500, createdAt: at(2) },
    { title: EMOJI_TITLE, source: 'desktop', durationSeconds: 3900, createdAt: at(3), summary: { title: '', summaryHtml: '<p>Good vibes.</p>', actionItems: [{ task: 'Book the offsite 🎉', owner: EMOJI_OWNER, completed: false }] } },
    { title: URL_TITLE, source: 'web', createdAt: at(4) },
    { title: 'Weekly product sync', status: 'processing', source: 'desktop', createdAt: at(5) },
    { title: 'Customer call: Acme renewal', status: 'failed', failureReason: 'The recording was silent.', source: 'desktop', durationSeconds: 1260, createdAt: at(6) },
  ]);
  await hook('/__test/notifications', {
    email,
    items: [
      { type: 'meeting_ready', title: `${EMOJI_TITLE} is ready`, body: 'Summary, action items and a follow-up draft are waiting for you in the vault.', meetingId: rich!.id },
      { type: 'action_item', title: 'New action item: send the revised quote' },
      { type: 'meeting_failed', title: 'Processing failed', body: 'The recording was silent.' },
    ],
  });
  await hook('/__test/calendar', {
    email,
    events: [
      { title: 'Design review', start: new Date(Date.now() + day).toISOString(), hangoutLink: 'https://meet.example.com/abc-defg-hij' },
      { title: ARABIC_TITLE, start: new Date(Date.now() + 2 * day).toISOString() },
    ],
  });
  return rich!.id;
}
