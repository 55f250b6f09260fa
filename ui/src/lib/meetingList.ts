/** A meeting as the service lists it (GET /api/meetings): the vault's cards, the overview's recent rows. */
export interface MeetingListItem {
  id: string;
  title: string | null;
  /** "ready", "failed", or an intermediate state shown as it comes. */
  status: string;
  createdAt: string;
  source: string | null;
  platform: string | null;
  durationSeconds: number | null;
  hasAudio: boolean;
}

/** The meetings of a list reply; a reply without a list counts as none. */
export const meetingsOf = (body: { meetings?: unknown }): MeetingListItem[] =>
  Array.isArray(body.meetings) ? (body.meetings as MeetingListItem[]) : [];
