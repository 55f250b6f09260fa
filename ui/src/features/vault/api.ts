import type { ActionItem } from '../../lib/meetingItems';
import { meetingsOf, type MeetingListItem } from '../../lib/meetingList';
import { api, apiPath } from '../../lib/serviceClient';

// The vault's endpoints and the shapes of their replies.

export type { ActionItem, MeetingListItem };

export interface Meeting extends MeetingListItem {
  failureReason?: string | null;
}

export type DraftChannel = 'email' | 'whatsapp' | 'slack';

export interface Summary {
  title?: string;
  summaryHtml?: string;
  actionItems?: ActionItem[];
  followupDrafts?: Partial<Record<DraftChannel, string>>;
  sentiment?: string;
}

export interface Segment {
  speaker: string | null;
  text: string;
  startMs: number;
  endMs: number;
}

export interface Transcript {
  segments?: Segment[];
}

export interface SpeakerInsight {
  speaker: string;
  talkPct: number;
  talkMs: number;
  questions: number;
  longestMonologueMs: number;
  sentiment?: string;
}

export interface KeyMoment {
  label: string;
  quote: string;
  speaker?: string | null;
  startMs: number;
  endMs: number;
}

export interface Insights {
  topics?: Array<{ label: string; mentions: number }>;
  speakerInsights?: SpeakerInsight[];
  chapters?: Array<{ title: string; startMs: number }>;
  keyMoments?: KeyMoment[];
  conversation?: { totalSpeakers?: number };
}

export interface MeetingDetail {
  meeting: Meeting;
  summary: Summary | null;
  transcript: Transcript | null;
  insights: Insights | null;
}

export const PAGE_SIZE = 50;
export const LARGEST_REFRESH = 100;

/** The list address: "/api/meetings?limit=n&offset=o", plus the search text searched by meaning. */
export function listPath(limit: number, offset: number, query: string): string {
  const search = query ? `&q=${encodeURIComponent(query)}&mode=semantic` : '';
  return `/api/meetings?limit=${limit}&offset=${offset}${search}`;
}

export async function listMeetings(limit: number, offset: number, query: string, signal?: AbortSignal): Promise<MeetingListItem[]> {
  const body = await api.get<{ meetings?: unknown }>(listPath(limit, offset, query), { signal });
  return meetingsOf(body);
}

/** The detail, or a failure without `meeting` (the vault shows "Meeting unavailable"). */
export async function loadMeeting(id: string, signal?: AbortSignal): Promise<MeetingDetail> {
  const body = await api.get<Partial<MeetingDetail>>(apiPath`/api/meetings/${id}`, { signal });
  if (!body.meeting || typeof body.meeting !== 'object') throw new MissingMeeting();
  return { meeting: body.meeting, summary: body.summary ?? null, transcript: body.transcript ?? null, insights: body.insights ?? null };
}

/** A success reply that held no meeting. */
export class MissingMeeting extends Error {
  constructor() {
    super('');
  }
}

async function createdId(body: { meeting?: { id?: unknown } }): Promise<string> {
  const id = body.meeting?.id;
  if (typeof id !== 'string' || !id) throw new Error('');
  return id;
}

export async function createNote(): Promise<string> {
  return createdId(await api.post('/api/meetings', { source: 'web', manual: true, title: 'Untitled note' }));
}

export async function createUploadMeeting(title: string): Promise<string> {
  return createdId(await api.post('/api/meetings', { source: 'upload', platform: 'upload', title }));
}

export function processFile(id: string, file: File): Promise<unknown> {
  const form = new FormData();
  form.append('file', file, file.name);
  return api.post(apiPath`/api/meetings/${id}/process`, undefined, { form });
}

export const deleteMeeting = (id: string) => api.del(apiPath`/api/meetings/${id}`);

export async function analyzeMeeting(id: string): Promise<Insights | null> {
  const body = await api.post<{ insights?: Insights | null }>(apiPath`/api/meetings/${id}/insights`);
  return body.insights ?? null;
}

export const sendByEmail = (id: string, to: string[]) => api.post(apiPath`/api/meetings/${id}/send`, { channel: 'email', to });

// The meeting tools: saving edits, regenerating the summary, the read-only share link.

export const saveMeeting = (id: string, change: { title?: string; summary?: Summary; transcript?: { segments: Segment[] } }) =>
  api.patch<Partial<MeetingDetail>>(apiPath`/api/meetings/${id}`, change);

export type RegenerateRequest = { template: string } | { customPrompt: string };

export async function regenerateSummary(id: string, request: RegenerateRequest): Promise<Summary> {
  const body = await api.post<{ summary?: Summary }>(apiPath`/api/meetings/${id}/regenerate`, request);
  if (!body.summary || typeof body.summary !== 'object') throw new Error('');
  return body.summary;
}

export interface ShareState {
  url: string | null;
  includeTranscript?: boolean;
}

export const getShare = (id: string, signal?: AbortSignal) => api.get<ShareState>(apiPath`/api/meetings/${id}/share`, { signal });
export const createShare = (id: string, includeTranscript: boolean) => api.post<ShareState>(apiPath`/api/meetings/${id}/share`, { includeTranscript });
export const revokeShare = (id: string) => api.del(apiPath`/api/meetings/${id}/share`);
