import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { pipeline } from 'node:stream/promises';
import { Transform } from 'node:stream';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { App } from './app.js';
import { sniffAudio } from './audioFormat.js';
import { bearerToken, closeIfUnread, readBody } from './http.js';
import type { MultipartUpload, StoredBlob } from './stores/blobRecords.js';
import { randomId, sha256Hex } from './secrets.js';

// A local blob storage that speaks the storage's client-upload protocol (as the desktop shell uses it):
// a single `PUT /?pathname=` or a multipart upload through `POST /mpu` with `x-mpu-action`
// create / upload / complete, each authorised by a client token issued by a meeting's
// upload-token endpoint. Errors are `{"error":{"code","message"}}` with 4xx statuses: clients
// retry 5xx answers, so a client mistake must never look like a server fault.

export const BLOB_PREFIX = '/blob';
export const BLOB_FILES_PREFIX = `${BLOB_PREFIX}/files/`;
const CLIENT_TOKEN_PREFIX = 'vercel_blob_client_local_';
const CLIENT_TOKEN_LIFETIME_MS = 60 * 60 * 1000;
const MAX_PART_NUMBER = 10_000;
const SNIFF_BYTES = 16;
const TEMP_SUFFIX = '.tmp';
const PART_FILE = /^(\d+)\.part$/;
/** Storage paths the stand-in accepts: a meeting's recording parts. */
export const PATHNAME_PATTERN = /^meetings\/([A-Za-z0-9_-]+)\/(audio|mic|tab)\.wav$/;

class BlobFailure extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

function sendBlobJson(res: ServerResponse, status: number, body: unknown): void {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  res.end(text);
}

/** The sizes of one multipart upload's parts: those stored, and those arriving right now. */
interface PartSizes {
  stored: Map<number, number>;
  arriving: Set<{ part: number; bytes: number }>;
}

/** A part sent again while it arrives counts with its new bytes only. */
function uploadSize(sizes: PartSizes): number {
  const resent = new Set([...sizes.arriving].map((a) => a.part));
  let total = 0;
  for (const [part, bytes] of sizes.stored) if (!resent.has(part)) total += bytes;
  for (const a of sizes.arriving) total += a.bytes;
  return total;
}

export class BlobStore {
  private readonly root: string;
  private readonly uploads: string;
  private readonly sizes = new Map<string, PartSizes>();

  constructor(private readonly app: App) {
    this.root = path.join(app.config.dataDir, 'blobs');
    this.uploads = path.join(app.config.dataDir, 'uploads');
    fs.mkdirSync(this.root, { recursive: true, mode: 0o700 });
    fs.mkdirSync(this.uploads, { recursive: true, mode: 0o700 });
  }

  /** A token for one upload to one path; it ends with the session that asked for it (see Accounts). */
  issueClientToken(userId: string, meetingId: string, pathname: string, sessionHash: string): string {
    const token = CLIENT_TOKEN_PREFIX + crypto.randomBytes(24).toString('hex');
    this.app.blobRecords.addToken(sha256Hex(token), { userId, meetingId, pathname, expiresAt: Date.now() + CLIENT_TOKEN_LIFETIME_MS, sessionHash });
    return token;
  }

  urlFor(pathname: string): string {
    return `${this.app.config.publicOrigin}${BLOB_FILES_PREFIX}${pathname}`;
  }

  /** The stored blob a URL of this store names, when it belongs to the user. */
  blobForUrl(url: string, userId: string): StoredBlob | null {
    let pathname: string;
    try {
      const parsed = new URL(url);
      if (!parsed.pathname.startsWith(BLOB_FILES_PREFIX)) return null;
      pathname = decodeURIComponent(parsed.pathname.slice(BLOB_FILES_PREFIX.length));
    } catch {
      return null;
    }
    return this.blob(pathname, userId);
  }

  blob(pathname: string, userId: string): StoredBlob | null {
    const row = this.app.blobRecords.blob(pathname, userId);
    return row && fs.existsSync(row.file) ? row : null;
  }

  deleteMeetingBlobs(meetingId: string, userId: string): void {
    const rows = this.app.blobRecords.meetingBlobs(meetingId, userId);
    for (const row of rows) fs.rmSync(row.file, { force: true });
    this.app.blobRecords.deleteBlobs(
      userId,
      rows.map((r) => r.pathname),
    );
  }

  /** The part sizes of an upload, read from its folder the first time (an upload may outlive a restart). */
  private partSizes(upload: MultipartUpload): PartSizes {
    let sizes = this.sizes.get(upload.upload_id);
    if (!sizes) {
      sizes = { stored: new Map(), arriving: new Set() };
      for (const name of fs.readdirSync(upload.dir)) {
        const part = PART_FILE.exec(name);
        if (part) sizes.stored.set(Number(part[1]), fs.statSync(path.join(upload.dir, name)).size);
      }
      this.sizes.set(upload.upload_id, sizes);
    }
    return sizes;
  }

  private removeUpload(upload: { upload_id: string; dir: string }): void {
    fs.rmSync(upload.dir, { recursive: true, force: true });
    this.sizes.delete(upload.upload_id);
    this.app.blobRecords.endUpload(upload.upload_id);
  }

  /**
   * Removes what unfinished uploads left: multipart uploads whose token has expired, was used up or
   * ended with its session (nobody can finish them any more) with their parts, expired tokens, and
   * at start-up the half-written files of a stand-in that stopped. Answers the meetings whose every
   * upload token ran out before their recording was handed over.
   */
  sweep(atStart: boolean): string[] {
    const now = Date.now();
    const stalled = this.app.blobRecords.meetingsWithOnlyExpiredTokens(now);
    this.app.blobRecords.deleteExpiredTokens(now);
    for (const upload of this.app.blobRecords.uploadsWithoutToken()) this.removeUpload(upload);
    if (atStart) {
      const known = new Set(this.app.blobRecords.allUploadDirs());
      for (const name of fs.readdirSync(this.uploads)) {
        const dir = path.join(this.uploads, name);
        if (!known.has(dir)) fs.rmSync(dir, { recursive: true, force: true });
      }
      removeTempFiles(this.root);
    }
    return stalled;
  }

  /** Removes every stored file of an account (its rows go with the account). */
  deleteUserFiles(userId: string): void {
    fs.rmSync(path.join(this.root, userId), { recursive: true, force: true });
  }

  /** Serves the storage protocol; true when the request was for the store. */
  async handle(req: IncomingMessage, res: ServerResponse, url: URL): Promise<boolean> {
    if (!url.pathname.startsWith(BLOB_PREFIX + '/')) return false;
    try {
      if (req.method === 'GET' && url.pathname.startsWith(BLOB_FILES_PREFIX)) {
        this.serveFile(req, res, url);
      } else if (req.method === 'PUT' && url.pathname === `${BLOB_PREFIX}/`) {
        await this.putSingle(req, res, url);
      } else if (req.method === 'POST' && url.pathname === `${BLOB_PREFIX}/mpu`) {
        await this.multipart(req, res, url);
      } else {
        throw new BlobFailure(404, 'not_found', 'No such storage operation.');
      }
    } catch (err) {
      closeIfUnread(req, res);
      req.resume();
      if (err instanceof BlobFailure) {
        sendBlobJson(res, err.status, { error: { code: err.code, message: err.message } });
      } else {
        this.app.log(`[blob] ${String(err)}`);
        sendBlobJson(res, 500, { error: { code: 'internal_server_error', message: 'Storage failed.' } });
      }
    }
    return true;
  }

  private authorise(req: IncomingMessage, url: URL): { userId: string; pathname: string; tokenHash: string; uploadId: string | null } {
    const token = bearerToken(req);
    const tokenHash = sha256Hex(token ?? '');
    const row = token ? this.app.blobRecords.token(tokenHash) : null;
    if (!row) throw new BlobFailure(403, 'forbidden', 'Access denied.');
    if (row.expires_at < Date.now()) throw new BlobFailure(403, 'client_token_expired', 'Token expired');
    const pathname = url.searchParams.get('pathname') ?? '';
    if (pathname !== row.pathname) {
      throw new BlobFailure(400, 'bad_request', `The "pathname" ${JSON.stringify(pathname)} does not match the token payload.`);
    }
    return { userId: row.user_id, pathname, tokenHash, uploadId: row.upload_id };
  }

  private fileFor(userId: string, pathname: string): string {
    if (!PATHNAME_PATTERN.test(pathname)) throw new BlobFailure(400, 'bad_request', 'Unsupported pathname.');
    return path.join(this.root, userId, pathname);
  }

  /**
   * Streams the request body to `file`, refusing it as soon as `fits` says the bytes so far no longer
   * fit; returns size and etag.
   */
  private async receive(req: IncomingMessage, file: string, fits: (size: number) => boolean): Promise<{ size: number; etag: string }> {
    fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
    const temp = `${file}.${crypto.randomBytes(6).toString('hex')}${TEMP_SUFFIX}`;
    const hash = crypto.createHash('md5');
    let size = 0;
    const maxBytes = this.app.config.maxBlobBytes;
    const meter = new Transform({
      transform(chunk: Buffer, _enc, done) {
        size += chunk.length;
        if (!fits(size)) {
          done(new BlobFailure(400, 'file_too_large', `File is too large: the file length cannot be greater than ${maxBytes} bytes`));
          return;
        }
        hash.update(chunk);
        done(null, chunk);
      },
    });
    try {
      await pipeline(req, meter, fs.createWriteStream(temp, { mode: 0o600 }));
      fs.renameSync(temp, file);
    } catch (err) {
      fs.rmSync(temp, { force: true });
      throw err;
    }
    return { size, etag: `"${hash.digest('hex')}"` };
  }

  private record(userId: string, pathname: string, file: string, size: number, contentType: string, etag: string) {
    this.app.blobRecords.putBlob({ pathname, user_id: userId, file, size, content_type: contentType });
    const url = this.urlFor(pathname);
    const name = path.basename(pathname);
    this.app.log(`[blob] stored ${pathname} (${size} bytes)`);
    return {
      url,
      downloadUrl: `${url}?download=1`,
      pathname,
      contentType,
      contentDisposition: `attachment; filename="${name}"`,
      etag,
    };
  }

  private async putSingle(req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
    const { userId, pathname, tokenHash, uploadId } = this.authorise(req, url);
    if (uploadId) throw new BlobFailure(403, 'forbidden', 'This token belongs to a multipart upload.');
    const file = this.fileFor(userId, pathname);
    const contentType = String(req.headers['x-content-type'] ?? 'application/octet-stream');
    const { size, etag } = await this.receive(req, file, (bytes) => bytes <= this.app.config.maxBlobBytes);
    this.app.blobRecords.useUpToken(tokenHash);
    sendBlobJson(res, 200, this.record(userId, pathname, file, size, contentType, etag));
  }

  private async multipart(req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
    const { userId, pathname, tokenHash, uploadId: tokenUpload } = this.authorise(req, url);
    const action = req.headers['x-mpu-action'];
    if (action === 'create') {
      req.resume();
      if (tokenUpload) throw new BlobFailure(403, 'forbidden', 'This token has already started an upload.');
      const uploadId = randomId('mpu');
      const dir = path.join(this.uploads, uploadId);
      fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
      this.app.blobRecords.startUpload(tokenHash, {
        upload_id: uploadId,
        user_id: userId,
        pathname,
        content_type: String(req.headers['x-content-type'] ?? 'application/octet-stream'),
        dir,
      });
      sendBlobJson(res, 200, { key: pathname, uploadId });
      return;
    }
    const upload = this.app.blobRecords.upload(String(req.headers['x-mpu-upload-id'] ?? ''), userId, pathname);
    if (!upload || upload.upload_id !== tokenUpload) throw new BlobFailure(404, 'not_found', 'No such multipart upload.');
    if (action === 'upload') {
      const partNumber = Number(req.headers['x-mpu-part-number']);
      if (!Number.isInteger(partNumber) || partNumber < 1 || partNumber > MAX_PART_NUMBER) {
        throw new BlobFailure(400, 'bad_request', 'Invalid part number.');
      }
      const partFile = path.join(upload.dir, `${partNumber}.part`);
      // The whole upload, not only each part, stays under the size limit, counting the parts that
      // arrive at the same time as they arrive.
      const sizes = this.partSizes(upload);
      const arriving = { part: partNumber, bytes: 0 };
      sizes.arriving.add(arriving);
      try {
        const { size, etag } = await this.receive(req, partFile, (bytes) => {
          arriving.bytes = bytes;
          return uploadSize(sizes) <= this.app.config.maxBlobBytes;
        });
        fs.writeFileSync(path.join(upload.dir, `${partNumber}.etag`), etag);
        sizes.stored.set(partNumber, size);
        sendBlobJson(res, 200, { etag });
      } finally {
        sizes.arriving.delete(arriving);
      }
      return;
    }
    if (action === 'complete') {
      const parts = this.completedParts(await readBody(req), upload.dir);
      const file = this.fileFor(userId, pathname);
      fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
      const temp = `${file}.${upload.upload_id}${TEMP_SUFFIX}`;
      const hash = crypto.createHash('md5');
      let size = 0;
      // Part by part through a small buffer: an upload of an hour's recording is never held in memory.
      async function* joined() {
        for (const part of parts) {
          for await (const chunk of fs.createReadStream(path.join(upload!.dir, `${part}.part`))) {
            hash.update(chunk as Buffer);
            size += (chunk as Buffer).length;
            yield chunk as Buffer;
          }
        }
      }
      try {
        await pipeline(joined, fs.createWriteStream(temp, { mode: 0o600 }));
        fs.renameSync(temp, file);
      } catch (err) {
        fs.rmSync(temp, { force: true });
        throw err;
      }
      this.removeUpload(upload);
      this.app.blobRecords.useUpToken(tokenHash);
      sendBlobJson(res, 200, this.record(userId, pathname, file, size, upload.content_type, `"${hash.digest('hex')}"`));
      return;
    }
    throw new BlobFailure(400, 'bad_request', 'Unknown x-mpu-action.');
  }

  /**
   * Part numbers in ascending order (parts are sent concurrently, so the list comes in any order),
   * each checked against the etag it was stored with.
   */
  private completedParts(raw: Buffer, dir: string): number[] {
    let list: unknown;
    try {
      list = JSON.parse(raw.toString('utf8'));
    } catch {
      throw new BlobFailure(400, 'bad_request', 'The part list is not valid JSON.');
    }
    if (!Array.isArray(list) || list.length === 0) throw new BlobFailure(400, 'bad_request', 'The part list is empty.');
    const numbers = list.map((entry: unknown) => {
      const { partNumber, etag } = (entry ?? {}) as { partNumber?: unknown; etag?: unknown };
      const etagFile = path.join(dir, `${Number(partNumber)}.etag`);
      if (!Number.isInteger(partNumber) || !fs.existsSync(etagFile) || fs.readFileSync(etagFile, 'utf8') !== etag) {
        throw new BlobFailure(400, 'bad_request', `Part ${String(partNumber)} was not uploaded.`);
      }
      return partNumber as number;
    });
    numbers.sort((a, b) => a - b);
    if (numbers.some((n, i) => i > 0 && n === numbers[i - 1])) throw new BlobFailure(400, 'bad_request', 'A part is listed twice.');
    return numbers;
  }

  // Private blobs: readable only with the owner's session token.
  private serveFile(req: IncomingMessage, res: ServerResponse, url: URL): void {
    const userId = this.app.accounts.sessionUser(bearerToken(req));
    if (!userId) throw new BlobFailure(403, 'forbidden', 'Access denied.');
    const blob = this.blobForUrl(url.toString(), userId);
    if (!blob) throw new BlobFailure(404, 'not_found', 'The requested blob does not exist');
    sendFile(req, res, blob.file, contentTypeOfFile(blob.file));
  }
}

/** Files that a receive or a completion was writing when the stand-in stopped. */
function removeTempFiles(dir: string): void {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) removeTempFiles(file);
    else if (entry.name.endsWith(TEMP_SUFFIX)) fs.rmSync(file, { force: true });
  }
}

/**
 * What a stored file is served as: the kind its first bytes show, never the type its uploader claimed
 * (a "text/html" upload must not become a page of this origin).
 */
export function contentTypeOfFile(file: string): string {
  const head = Buffer.alloc(SNIFF_BYTES);
  const fd = fs.openSync(file, 'r');
  try {
    const read = fs.readSync(fd, head, 0, SNIFF_BYTES, 0);
    return sniffAudio(head.subarray(0, read))?.contentType ?? 'application/octet-stream';
  } finally {
    fs.closeSync(fd);
  }
}

/** Sends a file, honouring one byte range so media elements can seek; the browser never guesses its type. */
export function sendFile(req: IncomingMessage, res: ServerResponse, file: string, contentType: string): void {
  const size = fs.statSync(file).size;
  const range = /^bytes=(\d*)-(\d*)$/.exec(String(req.headers.range ?? ''));
  let start = 0;
  let end = size - 1;
  if (range && (range[1] || range[2])) {
    if (range[1]) {
      start = Number(range[1]);
      if (range[2]) end = Math.min(Number(range[2]), size - 1);
    } else {
      start = Math.max(0, size - Number(range[2]));
    }
    if (start > end || start >= size) {
      res.writeHead(416, { 'Content-Range': `bytes */${size}` });
      res.end();
      return;
    }
    res.writeHead(206, {
      'Content-Type': contentType,
      'X-Content-Type-Options': 'nosniff',
      'Content-Length': end - start + 1,
      'Content-Range': `bytes ${start}-${end}/${size}`,
      'Accept-Ranges': 'bytes',
    });
  } else {
    res.writeHead(200, { 'Content-Type': contentType, 'X-Content-Type-Options': 'nosniff', 'Content-Length': size, 'Accept-Ranges': 'bytes' });
  }
  if (req.method === 'HEAD' || size === 0) {
    res.end();
    return;
  }
  fs.createReadStream(file, { start, end }).pipe(res);
}
