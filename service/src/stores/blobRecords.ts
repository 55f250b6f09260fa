import type { Db } from '../db.js';
import { nowIso } from '../db.js';

// The blob storage's rows: client tokens for uploads, stored blobs and multipart uploads under way.

export interface StoredBlob {
  pathname: string;
  user_id: string;
  file: string;
  size: number;
  content_type: string;
}

export interface UploadToken {
  user_id: string;
  meeting_id: string;
  pathname: string;
  expires_at: number;
  upload_id: string | null;
}

export interface MultipartUpload {
  upload_id: string;
  user_id: string;
  pathname: string;
  content_type: string;
  dir: string;
}

export class BlobRecords {
  constructor(private readonly db: Db) {}

  addToken(tokenHash: string, token: { userId: string; meetingId: string; pathname: string; expiresAt: number; sessionHash: string }): void {
    this.db
      .prepare('INSERT INTO upload_tokens (token_hash, user_id, meeting_id, pathname, expires_at, session_hash) VALUES (?, ?, ?, ?, ?, ?)')
      .run(tokenHash, token.userId, token.meetingId, token.pathname, token.expiresAt, token.sessionHash);
  }

  token(tokenHash: string): UploadToken | null {
    return (this.db.prepare('SELECT * FROM upload_tokens WHERE token_hash = ?').get(tokenHash) as UploadToken | undefined) ?? null;
  }

  /** A token works for one finished upload. */
  useUpToken(tokenHash: string): void {
    this.db.prepare('DELETE FROM upload_tokens WHERE token_hash = ?').run(tokenHash);
  }

  blob(pathname: string, userId: string): StoredBlob | null {
    return (this.db.prepare('SELECT * FROM blobs WHERE pathname = ? AND user_id = ?').get(pathname, userId) as StoredBlob | undefined) ?? null;
  }

  /** The blobs stored under a meeting's folder. */
  meetingBlobs(meetingId: string, userId: string): StoredBlob[] {
    return this.db
      .prepare("SELECT * FROM blobs WHERE user_id = ? AND pathname LIKE ? ESCAPE '\\'")
      .all(userId, `meetings/${meetingId.replace(/[\\%_]/g, '\\$&')}/%`) as StoredBlob[];
  }

  deleteBlobs(userId: string, pathnames: string[]): void {
    this.db.prepare('DELETE FROM blobs WHERE user_id = ? AND pathname IN (SELECT value FROM json_each(?))').run(userId, JSON.stringify(pathnames));
  }

  /** A stored blob replaces what was stored under its path. */
  putBlob(blob: StoredBlob): void {
    this.db
      .prepare(
        `INSERT INTO blobs (pathname, user_id, file, size, content_type, created_at) VALUES (?, ?, ?, ?, ?, ?)
         ON CONFLICT (pathname) DO UPDATE SET user_id = excluded.user_id, file = excluded.file, size = excluded.size,
           content_type = excluded.content_type, created_at = excluded.created_at`,
      )
      .run(blob.pathname, blob.user_id, blob.file, blob.size, blob.content_type, nowIso());
  }

  /** Starts a multipart upload with the token that asked for it. */
  startUpload(tokenHash: string, upload: MultipartUpload): void {
    this.db.transaction(() => {
      this.db.prepare('UPDATE upload_tokens SET upload_id = ? WHERE token_hash = ?').run(upload.upload_id, tokenHash);
      this.db
        .prepare('INSERT INTO multipart_uploads (upload_id, user_id, pathname, content_type, dir, created_at) VALUES (?, ?, ?, ?, ?, ?)')
        .run(upload.upload_id, upload.user_id, upload.pathname, upload.content_type, upload.dir, nowIso());
    })();
  }

  upload(uploadId: string, userId: string, pathname: string): MultipartUpload | null {
    return (
      (this.db.prepare('SELECT * FROM multipart_uploads WHERE upload_id = ? AND user_id = ? AND pathname = ?').get(uploadId, userId, pathname) as
        | MultipartUpload
        | undefined) ?? null
    );
  }

  endUpload(uploadId: string): void {
    this.db.prepare('DELETE FROM multipart_uploads WHERE upload_id = ?').run(uploadId);
  }

  /** Meetings still uploading that were given upload tokens, all of which have expired by `now`. */
  meetingsWithOnlyExpiredTokens(now: number): string[] {
    const rows = this.db
      .prepare(
        `SELECT t.meeting_id AS id FROM upload_tokens t JOIN meetings m ON m.id = t.meeting_id
         WHERE m.status = 'uploading' GROUP BY t.meeting_id HAVING max(t.expires_at) < ?`,
      )
      .all(now) as Array<{ id: string }>;
    return rows.map((r) => r.id);
  }

  /** Whether an upload into the meeting can still be finished with a token issued for it. */
  hasLiveToken(meetingId: string, now: number): boolean {
    return this.db.prepare('SELECT 1 FROM upload_tokens WHERE meeting_id = ? AND expires_at >= ?').get(meetingId, now) !== undefined;
  }

  deleteExpiredTokens(now: number): void {
    this.db.prepare('DELETE FROM upload_tokens WHERE expires_at < ?').run(now);
  }

  /** Multipart uploads that no token can finish any more. */
  uploadsWithoutToken(): MultipartUpload[] {
    return this.db
      .prepare('SELECT * FROM multipart_uploads WHERE upload_id NOT IN (SELECT upload_id FROM upload_tokens WHERE upload_id IS NOT NULL)')
      .all() as MultipartUpload[];
  }

  allUploadDirs(): string[] {
    return (this.db.prepare('SELECT dir FROM multipart_uploads').all() as Array<{ dir: string }>).map((r) => r.dir);
  }

  /** The part folders of the account's unfinished uploads. */
  uploadDirs(userId: string): string[] {
    return (this.db.prepare('SELECT dir FROM multipart_uploads WHERE user_id = ?').all(userId) as Array<{ dir: string }>).map((r) => r.dir);
  }
}
