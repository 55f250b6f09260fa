import { expect } from '@playwright/test';
import { SERVICE_URL } from './support';

export interface PlantedMeeting {
  id: string;
  title: string;
}

/** Plants meetings for an account through the stand-in's test hook; the first is the newest. */
export async function plantMeetings(email: string, meetings: Array<Record<string, unknown>>): Promise<PlantedMeeting[]> {
  const response = await fetch(`${SERVICE_URL}/__test/meetings`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, meetings }),
  });
  expect(response.ok).toBe(true);
  return ((await response.json()) as { meetings: PlantedMeeting[] }).meetings;
}

/** The next request to `path` gets `status` (and `error` as its text when given). */
export async function failNext(path: string, status: number, error?: string): Promise<void> {
  const response = await fetch(`${SERVICE_URL}/__test/fail-next`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ path, status, ...(error ? { error } : {}) }),
  });
  expect(response.ok).toBe(true);
}

/** A summary holding just these action items. */
export const withItems = (items: Array<{ task: string; owner?: string | null; completed?: boolean }>) => ({
  summary: { title: '', summaryHtml: '', actionItems: items.map((item) => ({ owner: null, completed: false, ...item })) },
});
