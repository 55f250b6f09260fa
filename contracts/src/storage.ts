import * as z from 'zod/mini';
import { nonEmptyText, optionalText } from './reading.js';

// Storing a recording: the client-token exchange of the blob-storage protocol and the processing request.

export const UPLOAD_TOKEN_EVENT = 'blob.generate-client-token';
export const PART_KINDS = ['audio', 'mic', 'tab'] as const;
export type PartKind = (typeof PART_KINDS)[number];

/** POST /api/meetings/{id}/upload-token, as the storage client sends it. */
export const UploadTokenRequest = z.object({
  type: z.literal(UPLOAD_TOKEN_EVENT, { error: 'Unsupported upload event.' }),
  payload: z._default(
    z.catch(
      z.object({
        pathname: z.catch(z.string(), ''),
        clientPayload: z.catch(z.string(), ''),
        multipart: z.catch(z.optional(z.boolean()), undefined),
      }),
      { pathname: '', clientPayload: '' },
    ),
    { pathname: '', clientPayload: '' },
  ),
});
export type UploadTokenRequest = z.input<typeof UploadTokenRequest>;

export const UploadTokenReply = z.object({
  type: z.catch(z.optional(z.literal(UPLOAD_TOKEN_EVENT)), undefined),
  clientToken: nonEmptyText,
});
export type UploadTokenReply = z.output<typeof UploadTokenReply>;

/** What the client payload of an upload says: the kind of part it stores. */
export const ClientPayload = z.object({ kind: optionalText });

/** POST /api/meetings/{id}/process, the desktop route: the stored parts' addresses. */
export interface ProcessRequest {
  audioUrl: string;
  micUrl: string | null;
  tabUrl: string | null;
}
