import {
  InsightsReply,
  MeetingDetail as MeetingDetailReply,
  MeetingReply,
  RegenerateReply,
  ShareState as ShareStateReply,
  read,
  type ActionItem,
  type DraftChannel,
  type Insights,
  type KeyMoment,
  type Meeting,
  type MeetingChange,
  type MeetingDetail,
  type MeetingListItem,
  type RegenerateRequest,
  type Segment,
  type ShareState,
  type SpeakerInsight,
  type Summary,
  type Transcript,
} from '@lumra/contracts';
import { meetingsOf } from '../../lib/meetingList';
import { api, apiPath } from '../../lib/serviceClient';

// The vault's endpoints; the shapes of their replies are the contract's.

export type {
  ActionItem,
  DraftChannel,
  Insights,
  KeyMoment,
  Meeting,
  MeetingDetail,
  MeetingListItem,
  RegenerateRequest,
  Segment,
  ShareState,
  SpeakerInsight,
  Summary,
  Transcript,
};

export const PAGE_SIZE = 50;
export const LARGEST_REFRESH = 100;

/** The list address: "/api/meetings?limit=n&offset=o", plus the search text searched by meaning. */
export function listPath(limit: number, offset: number, query: string): string {
  const search = query ? `&q=${encodeURIComponent(query)}&mode=semantic` : '';
  return `/api/meetings?limit=${limit}&offset=${offset}${search}`;
}

export async function listMeetings(limit: number, offset: number, query: string, signal?: AbortSignal): Promise<MeetingListItem[]> {
  return meetingsOf(await api.get(listPath(limit, offset, query), { signal }));
}

/** The detail, or a failure without `meeting` (the vault shows "Meeting unavailable"). */
export async function loadMeeting(id: string, signal?: AbortSignal): Promise<MeetingDetail> {
  const detail = read(MeetingDetailReply, await api.get(apiPath`/api/meetings/${id}`, { signal }));
  if (!detail) throw new MissingMeeting();
  return detail;
}

/** A success reply that held no meeting. */
export class MissingMeeting extends Error {
  constructor() {
    super('');
  }
}

async function createdId(body: unknown): Promise<string> {
  const created = read(MeetingReply, body);
  if (!created) throw new Error('');
  return created.meeting.id;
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
  return read(InsightsReply, await api.post(apiPath`/api/meetings/${id}/insights`))?.insights ?? null;
}

export const sendByEmail = (id: string, to: string[]) => api.post(apiPath`/api/meetings/${id}/send`, { channel: 'email', to });

// The meeting tools: saving edits, regenerating the summary, the read-only share link.

export const saveMeeting = (id: string, change: MeetingChange) => api.patch(apiPath`/api/meetings/${id}`, change);

export async function regenerateSummary(id: string, request: RegenerateRequest): Promise<Summary> {
  const reply = read(RegenerateReply, await api.post(apiPath`/api/meetings/${id}/regenerate`, request));
  if (!reply) throw new Error('');
  return reply.summary;
}

const shareOf = (body: unknown): ShareState => read(ShareStateReply, body) ?? { url: null };

export const getShare = async (id: string, signal?: AbortSignal) => shareOf(await api.get(apiPath`/api/meetings/${id}/share`, { signal }));
export const createShare = async (id: string, includeTranscript: boolean) => shareOf(await api.post(apiPath`/api/meetings/${id}/share`, { includeTranscript }));
export const revokeShare = (id: string) => api.del(apiPath`/api/meetings/${id}/share`);
