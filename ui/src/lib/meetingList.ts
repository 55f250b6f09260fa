import { MeetingList, read, type MeetingListItem } from '@lumra/contracts';

// A meeting as the service lists it (GET /api/meetings): the vault's cards, the overview's recent rows.
export type { MeetingListItem };

/** The meetings of a list reply; a reply without a list counts as none, an entry without an id is left out. */
export const meetingsOf = (body: unknown): MeetingListItem[] => read(MeetingList, body)?.meetings ?? [];
