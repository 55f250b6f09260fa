import type { Db } from '../db.js';

// Read-only links to meetings, one per meeting.

export interface Share {
  meetingId: string;
  userId: string;
  token: string;
  includeTranscript: boolean;
}

interface ShareRow {
  meeting_id: string;
  user_id: string;
  token: string;
  include_transcript: number;
}

const shareOf = (row: ShareRow | undefined): Share | null =>
  row ? { meetingId: row.meeting_id, userId: row.user_id, token: row.token, includeTranscript: row.include_transcript === 1 } : null;

export class ShareStore {
  constructor(private readonly db: Db) {}

  ofMeeting(meetingId: string): Share | null {
    return shareOf(this.db.prepare('SELECT * FROM shares WHERE meeting_id = ?').get(meetingId) as ShareRow | undefined);
  }

  byTokenHash(tokenHash: string): Share | null {
    return shareOf(this.db.prepare('SELECT * FROM shares WHERE token_hash = ?').get(tokenHash) as ShareRow | undefined);
  }

  /** A meeting's link is kept when it has one; only what it includes changes. */
  put(share: Share & { tokenHash: string; at: string }): void {
    this.db
      .prepare(
        `INSERT INTO shares (token_hash, meeting_id, user_id, token, include_transcript, created_at) VALUES (?, ?, ?, ?, ?, ?)
         ON CONFLICT (meeting_id) DO UPDATE SET include_transcript = excluded.include_transcript`,
      )
      .run(share.tokenHash, share.meetingId, share.userId, share.token, share.includeTranscript ? 1 : 0, share.at);
  }

  revoke(meetingId: string): void {
    this.db.prepare('DELETE FROM shares WHERE meeting_id = ?').run(meetingId);
  }
}
