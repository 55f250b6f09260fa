import { z } from 'zod';
export declare const UPLOAD_TOKEN_EVENT = "blob.generate-client-token";
export declare const PART_KINDS: readonly ["audio", "mic", "tab"];
export type PartKind = (typeof PART_KINDS)[number];
/** POST /api/meetings/{id}/upload-token, as the storage client sends it. */
export declare const UploadTokenRequest: z.ZodObject<{
    type: z.ZodLiteral<"blob.generate-client-token">;
    payload: z.ZodDefault<z.ZodCatch<z.ZodObject<{
        pathname: z.ZodCatch<z.ZodString>;
        clientPayload: z.ZodCatch<z.ZodString>;
        multipart: z.ZodCatch<z.ZodOptional<z.ZodBoolean>>;
    }, z.core.$strip>>>;
}, z.core.$strip>;
export type UploadTokenRequest = z.input<typeof UploadTokenRequest>;
export declare const UploadTokenReply: z.ZodObject<{
    type: z.ZodCatch<z.ZodOptional<z.ZodLiteral<"blob.generate-client-token">>>;
    clientToken: z.ZodString;
}, z.core.$strip>;
export type UploadTokenReply = z.output<typeof UploadTokenReply>;
/** What the client payload of an upload says: the kind of part it stores. */
export declare const ClientPayload: z.ZodObject<{
    kind: z.ZodCatch<z.ZodOptional<z.ZodString>>;
}, z.core.$strip>;
/** POST /api/meetings/{id}/process, the desktop route: the stored parts' addresses. */
export interface ProcessRequest {
    audioUrl: string;
    micUrl: string | null;
    tabUrl: string | null;
}
