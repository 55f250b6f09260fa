import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { sha256Hex } from './secrets.js';

// The tokens of read-only meeting links. The database keeps only each token's hash, to find a link by
// it, and a random link id; the token itself is the link id signed with a key kept in a file of its own,
// so the service can show a meeting's link again while neither the database alone nor a copy of it
// yields a link that works.

/** The file in the data folder that keeps the signing key, readable by this user only. */
export const SHARE_KEY_FILE = 'share-key';
const KEY_BYTES = 32;

function loadKey(dataDir: string): Buffer {
  const file = path.join(dataDir, SHARE_KEY_FILE);
  try {
    const kept = Buffer.from(fs.readFileSync(file, 'utf8').trim(), 'hex');
    if (kept.length === KEY_BYTES) return kept;
    throw new Error(`${file} does not hold a share-link key; remove it to make a new one (links made with it stop working)`);
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code !== 'ENOENT') throw err;
  }
  const key = crypto.randomBytes(KEY_BYTES);
  fs.writeFileSync(file, `${key.toString('hex')}\n`, { mode: 0o600, flag: 'wx' });
  return key;
}

export class ShareLinks {
  private readonly key: Buffer;

  constructor(dataDir: string) {
    this.key = loadKey(dataDir);
  }

  tokenOf(linkId: string): string {
    return crypto.createHmac('sha256', this.key).update(linkId).digest('base64url');
  }

  newLink(): { linkId: string; token: string; tokenHash: string } {
    const linkId = crypto.randomBytes(16).toString('hex');
    const token = this.tokenOf(linkId);
    return { linkId, token, tokenHash: sha256Hex(token) };
  }
}
