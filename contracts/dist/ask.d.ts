import { z } from 'zod';
export declare const Source: z.ZodObject<{
    meetingId: z.ZodString;
    title: z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string, string>>;
}, z.core.$strip>;
export type Source = z.output<typeof Source>;
export declare const ChatRole: z.ZodEnum<{
    user: "user";
    assistant: "assistant";
}>;
export declare const ChatMessage: z.ZodObject<{
    role: z.ZodCatch<z.ZodEnum<{
        user: "user";
        assistant: "assistant";
    }>>;
    content: z.ZodCatch<z.ZodString>;
    sources: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
        meetingId: z.ZodString;
        title: z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string, string>>;
    }, z.core.$strip>>>>;
}, z.core.$strip>;
export type ChatMessage = z.output<typeof ChatMessage>;
export declare const ThreadEntry: z.ZodObject<{
    id: z.ZodString;
    title: z.ZodCatch<z.ZodString>;
}, z.core.$strip>;
export type ThreadEntry = z.output<typeof ThreadEntry>;
export declare const Suggestions: z.ZodObject<{
    suggestions: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodString>>>;
}, z.core.$strip>;
export declare const Threads: z.ZodObject<{
    threads: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        id: z.ZodString;
        title: z.ZodCatch<z.ZodString>;
        updatedAt: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    }, z.core.$strip>>>>;
}, z.core.$strip>;
export declare const Thread: z.ZodObject<{
    thread: z.ZodObject<{
        id: z.ZodCatch<z.ZodString>;
        title: z.ZodCatch<z.ZodString>;
        messages: z.ZodArray<z.ZodUnknown>;
    }, z.core.$strip>;
}, z.core.$strip>;
export interface AskRequest {
    question: string;
    /** Only for a chat the service does not hold yet. */
    history?: Array<Pick<ChatMessage, 'role' | 'content'>>;
    threadId: string | null;
}
export declare const AskReply: z.ZodObject<{
    answer: z.ZodCatch<z.ZodString>;
    sources: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        meetingId: z.ZodString;
        title: z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string, string>>;
    }, z.core.$strip>>>>;
    threadId: z.ZodDefault<z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string | null, string>>>;
    title: z.ZodDefault<z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string | null, string>>>;
}, z.core.$strip>;
export type AskReply = z.output<typeof AskReply>;
