import { z } from 'zod';

// Storing a recording: the client-token exchange of the blob-storage protocol and the processing request.

export const UPLOAD_TOKEN_EVENT = 'blob.generate-client-token';
export const PART_KINDS = ['audio', 'mic', 'tab'] as const;
export type PartKind = (typeof PART_KINDS)[number];

/** POST /api/meetings/{id}/upload-token, as the storage client sends it. */
export const UploadTokenRequest = z.object({
  type: z.literal(UPLOAD_TOKEN_EVENT, { error: 'Unsupported upload event.' }),
  payload: z
    .object({
      pathname: z.string().catch(''),
      clientPayload: z.string().catch(''),
      multipart: z.boolean().optional().catch(undefined),
    })
    .catch({ pathname: '', clientPayload: '' })
    .default({ pathname: '', clientPayload: '' }),
});
export type UploadTokenRequest = z.input<typeof UploadTokenRequest>;

export const UploadTokenReply = z.object({ type: z.literal(UPLOAD_TOKEN_EVENT).optional().catch(undefined), clientToken: z.string().min(1) });
export type UploadTokenReply = z.output<typeof UploadTokenReply>;

/** What the client payload of an upload says: the kind of part it stores. */
export const ClientPayload = z.object({ kind: z.string().optional().catch(undefined) });

/** POST /api/meetings/{id}/process, the desktop route: the stored parts' addresses. */
export interface ProcessRequest {
  audioUrl: string;
  micUrl: string | null;
  tabUrl: string | null;
}
