import type { Db } from '../db.js';

// Read-only links to meetings, one per meeting. A link is found by its token's hash; the token is
// never stored (see shareLinks.ts).

export interface Share {
  meetingId: string;
  userId: string;
  /** What the link's token is signed from; null for a link made before tokens were signed. */
  linkId: string | null;
  includeTranscript: boolean;
}

interface ShareRow {
  meeting_id: string;
  user_id: string;
  link_id: string | null;
  include_transcript: number;
}

const shareOf = (row: ShareRow | undefined): Share | null =>
  row ? { meetingId: row.meeting_id, userId: row.user_id, linkId: row.link_id, includeTranscript: row.include_transcript === 1 } : null;

export class ShareStore {
  constructor(private readonly db: Db) {}

  ofMeeting(meetingId: string): Share | null {
    return shareOf(this.db.prepare('SELECT * FROM shares WHERE meeting_id = ?').get(meetingId) as ShareRow | undefined);
  }

  byTokenHash(tokenHash: string): Share | null {
    return shareOf(this.db.prepare('SELECT * FROM shares WHERE token_hash = ?').get(tokenHash) as ShareRow | undefined);
  }

  /** A meeting's link, new or replacing the one it had. */
  put(share: Share & { tokenHash: string; at: string }): void {
    this.db
      .prepare(
        `INSERT INTO shares (token_hash, meeting_id, user_id, link_id, include_transcript, created_at) VALUES (?, ?, ?, ?, ?, ?)
         ON CONFLICT (meeting_id) DO UPDATE SET token_hash = excluded.token_hash, link_id = excluded.link_id,
           include_transcript = excluded.include_transcript, created_at = excluded.created_at`,
      )
      .run(share.tokenHash, share.meetingId, share.userId, share.linkId, share.includeTranscript ? 1 : 0, share.at);
  }

  /** Changes what the meeting's link includes; the link stays. */
  include(meetingId: string, includeTranscript: boolean): void {
    this.db.prepare('UPDATE shares SET include_transcript = ? WHERE meeting_id = ?').run(includeTranscript ? 1 : 0, meetingId);
  }

  revoke(meetingId: string): void {
    this.db.prepare('DELETE FROM shares WHERE meeting_id = ?').run(meetingId);
  }
}
