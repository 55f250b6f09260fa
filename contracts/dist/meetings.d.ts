import { z } from 'zod';
export declare const DRAFT_CHANNELS: readonly ["email", "whatsapp", "slack"];
export type DraftChannel = (typeof DRAFT_CHANNELS)[number];
/** A meeting as GET /api/meetings lists it. "ready" means processed, "failed" failed; any other status is shown as it comes. */
export declare const MeetingListItem: z.ZodObject<{
    id: z.ZodString;
    title: z.ZodCatch<z.ZodNullable<z.ZodString>>;
    status: z.ZodCatch<z.ZodString>;
    createdAt: z.ZodCatch<z.ZodString>;
    source: z.ZodCatch<z.ZodNullable<z.ZodString>>;
    platform: z.ZodCatch<z.ZodNullable<z.ZodString>>;
    durationSeconds: z.ZodCatch<z.ZodNullable<z.ZodNumber>>;
    hasAudio: z.ZodCatch<z.ZodBoolean>;
    manual: z.ZodCatch<z.ZodOptional<z.ZodBoolean>>;
    language: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
}, z.core.$strip>;
export type MeetingListItem = z.output<typeof MeetingListItem>;
export declare const Meeting: z.ZodObject<{
    id: z.ZodString;
    title: z.ZodCatch<z.ZodNullable<z.ZodString>>;
    status: z.ZodCatch<z.ZodString>;
    createdAt: z.ZodCatch<z.ZodString>;
    source: z.ZodCatch<z.ZodNullable<z.ZodString>>;
    platform: z.ZodCatch<z.ZodNullable<z.ZodString>>;
    durationSeconds: z.ZodCatch<z.ZodNullable<z.ZodNumber>>;
    hasAudio: z.ZodCatch<z.ZodBoolean>;
    manual: z.ZodCatch<z.ZodOptional<z.ZodBoolean>>;
    language: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
    failureReason: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
}, z.core.$strip>;
export type Meeting = z.output<typeof Meeting>;
export declare const ActionItem: z.ZodObject<{
    id: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    task: z.ZodCatch<z.ZodString>;
    owner: z.ZodCatch<z.ZodNullable<z.ZodString>>;
    completed: z.ZodCatch<z.ZodBoolean>;
}, z.core.$strip>;
export type ActionItem = z.output<typeof ActionItem>;
export declare const FollowupDrafts: z.ZodObject<{
    email: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    whatsapp: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    slack: z.ZodCatch<z.ZodOptional<z.ZodString>>;
}, z.core.$strip>;
export type FollowupDrafts = z.output<typeof FollowupDrafts>;
export declare const Summary: z.ZodObject<{
    title: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    summaryHtml: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    actionItems: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
        id: z.ZodCatch<z.ZodOptional<z.ZodString>>;
        task: z.ZodCatch<z.ZodString>;
        owner: z.ZodCatch<z.ZodNullable<z.ZodString>>;
        completed: z.ZodCatch<z.ZodBoolean>;
    }, z.core.$strip>>>>;
    followupDrafts: z.ZodCatch<z.ZodOptional<z.ZodObject<{
        email: z.ZodCatch<z.ZodOptional<z.ZodString>>;
        whatsapp: z.ZodCatch<z.ZodOptional<z.ZodString>>;
        slack: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    }, z.core.$strip>>>;
    sentiment: z.ZodCatch<z.ZodOptional<z.ZodString>>;
}, z.core.$strip>;
export type Summary = z.output<typeof Summary>;
export declare const Segment: z.ZodObject<{
    speaker: z.ZodCatch<z.ZodNullable<z.ZodString>>;
    text: z.ZodCatch<z.ZodString>;
    startMs: z.ZodCatch<z.ZodNumber>;
    endMs: z.ZodCatch<z.ZodNumber>;
}, z.core.$strip>;
export type Segment = z.output<typeof Segment>;
export declare const Transcript: z.ZodObject<{
    segments: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
        speaker: z.ZodCatch<z.ZodNullable<z.ZodString>>;
        text: z.ZodCatch<z.ZodString>;
        startMs: z.ZodCatch<z.ZodNumber>;
        endMs: z.ZodCatch<z.ZodNumber>;
    }, z.core.$strip>>>>;
}, z.core.$strip>;
export type Transcript = z.output<typeof Transcript>;
export declare const SpeakerInsight: z.ZodObject<{
    speaker: z.ZodCatch<z.ZodString>;
    talkPct: z.ZodCatch<z.ZodNumber>;
    talkMs: z.ZodCatch<z.ZodNumber>;
    questions: z.ZodCatch<z.ZodNumber>;
    longestMonologueMs: z.ZodCatch<z.ZodNumber>;
    sentiment: z.ZodCatch<z.ZodOptional<z.ZodString>>;
}, z.core.$strip>;
export type SpeakerInsight = z.output<typeof SpeakerInsight>;
export declare const KeyMoment: z.ZodObject<{
    label: z.ZodCatch<z.ZodString>;
    quote: z.ZodCatch<z.ZodString>;
    speaker: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
    startMs: z.ZodCatch<z.ZodNumber>;
    endMs: z.ZodCatch<z.ZodNumber>;
}, z.core.$strip>;
export type KeyMoment = z.output<typeof KeyMoment>;
export declare const Topic: z.ZodObject<{
    label: z.ZodCatch<z.ZodString>;
    mentions: z.ZodCatch<z.ZodNumber>;
}, z.core.$strip>;
export declare const Chapter: z.ZodObject<{
    title: z.ZodCatch<z.ZodString>;
    startMs: z.ZodCatch<z.ZodNumber>;
}, z.core.$strip>;
export declare const Insights: z.ZodObject<{
    topics: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
        label: z.ZodCatch<z.ZodString>;
        mentions: z.ZodCatch<z.ZodNumber>;
    }, z.core.$strip>>>>;
    speakerInsights: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
        speaker: z.ZodCatch<z.ZodString>;
        talkPct: z.ZodCatch<z.ZodNumber>;
        talkMs: z.ZodCatch<z.ZodNumber>;
        questions: z.ZodCatch<z.ZodNumber>;
        longestMonologueMs: z.ZodCatch<z.ZodNumber>;
        sentiment: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    }, z.core.$strip>>>>;
    chapters: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
        title: z.ZodCatch<z.ZodString>;
        startMs: z.ZodCatch<z.ZodNumber>;
    }, z.core.$strip>>>>;
    keyMoments: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
        label: z.ZodCatch<z.ZodString>;
        quote: z.ZodCatch<z.ZodString>;
        speaker: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
        startMs: z.ZodCatch<z.ZodNumber>;
        endMs: z.ZodCatch<z.ZodNumber>;
    }, z.core.$strip>>>>;
    conversation: z.ZodCatch<z.ZodOptional<z.ZodObject<{
        totalSpeakers: z.ZodCatch<z.ZodOptional<z.ZodNumber>>;
    }, z.core.$strip>>>;
}, z.core.$strip>;
export type Insights = z.output<typeof Insights>;
/** Only the action items of a meeting reply: what saving a tick reads back. */
export declare const MeetingItemsReply: z.ZodObject<{
    summary: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodObject<{
        actionItems: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
            id: z.ZodCatch<z.ZodOptional<z.ZodString>>;
            task: z.ZodCatch<z.ZodString>;
            owner: z.ZodCatch<z.ZodNullable<z.ZodString>>;
            completed: z.ZodCatch<z.ZodBoolean>;
        }, z.core.$strip>>>>;
    }, z.core.$strip>>>>;
}, z.core.$strip>;
/** GET /api/meetings/{id}: a reply without `meeting` is no meeting. */
export declare const MeetingDetail: z.ZodObject<{
    meeting: z.ZodObject<{
        id: z.ZodString;
        title: z.ZodCatch<z.ZodNullable<z.ZodString>>;
        status: z.ZodCatch<z.ZodString>;
        createdAt: z.ZodCatch<z.ZodString>;
        source: z.ZodCatch<z.ZodNullable<z.ZodString>>;
        platform: z.ZodCatch<z.ZodNullable<z.ZodString>>;
        durationSeconds: z.ZodCatch<z.ZodNullable<z.ZodNumber>>;
        hasAudio: z.ZodCatch<z.ZodBoolean>;
        manual: z.ZodCatch<z.ZodOptional<z.ZodBoolean>>;
        language: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
        failureReason: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
    }, z.core.$strip>;
    summary: z.ZodDefault<z.ZodCatch<z.ZodNullable<z.ZodObject<{
        title: z.ZodCatch<z.ZodOptional<z.ZodString>>;
        summaryHtml: z.ZodCatch<z.ZodOptional<z.ZodString>>;
        actionItems: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
            id: z.ZodCatch<z.ZodOptional<z.ZodString>>;
            task: z.ZodCatch<z.ZodString>;
            owner: z.ZodCatch<z.ZodNullable<z.ZodString>>;
            completed: z.ZodCatch<z.ZodBoolean>;
        }, z.core.$strip>>>>;
        followupDrafts: z.ZodCatch<z.ZodOptional<z.ZodObject<{
            email: z.ZodCatch<z.ZodOptional<z.ZodString>>;
            whatsapp: z.ZodCatch<z.ZodOptional<z.ZodString>>;
            slack: z.ZodCatch<z.ZodOptional<z.ZodString>>;
        }, z.core.$strip>>>;
        sentiment: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    }, z.core.$strip>>>>;
    transcript: z.ZodDefault<z.ZodCatch<z.ZodNullable<z.ZodObject<{
        segments: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
            speaker: z.ZodCatch<z.ZodNullable<z.ZodString>>;
            text: z.ZodCatch<z.ZodString>;
            startMs: z.ZodCatch<z.ZodNumber>;
            endMs: z.ZodCatch<z.ZodNumber>;
        }, z.core.$strip>>>>;
    }, z.core.$strip>>>>;
    insights: z.ZodDefault<z.ZodCatch<z.ZodNullable<z.ZodObject<{
        topics: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
            label: z.ZodCatch<z.ZodString>;
            mentions: z.ZodCatch<z.ZodNumber>;
        }, z.core.$strip>>>>;
        speakerInsights: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
            speaker: z.ZodCatch<z.ZodString>;
            talkPct: z.ZodCatch<z.ZodNumber>;
            talkMs: z.ZodCatch<z.ZodNumber>;
            questions: z.ZodCatch<z.ZodNumber>;
            longestMonologueMs: z.ZodCatch<z.ZodNumber>;
            sentiment: z.ZodCatch<z.ZodOptional<z.ZodString>>;
        }, z.core.$strip>>>>;
        chapters: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
            title: z.ZodCatch<z.ZodString>;
            startMs: z.ZodCatch<z.ZodNumber>;
        }, z.core.$strip>>>>;
        keyMoments: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
            label: z.ZodCatch<z.ZodString>;
            quote: z.ZodCatch<z.ZodString>;
            speaker: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
            startMs: z.ZodCatch<z.ZodNumber>;
            endMs: z.ZodCatch<z.ZodNumber>;
        }, z.core.$strip>>>>;
        conversation: z.ZodCatch<z.ZodOptional<z.ZodObject<{
            totalSpeakers: z.ZodCatch<z.ZodOptional<z.ZodNumber>>;
        }, z.core.$strip>>>;
    }, z.core.$strip>>>>;
}, z.core.$strip>;
export type MeetingDetail = z.output<typeof MeetingDetail>;
/** GET /api/meetings: a reply without a list counts as none. */
export declare const MeetingList: z.ZodObject<{
    meetings: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        id: z.ZodString;
        title: z.ZodCatch<z.ZodNullable<z.ZodString>>;
        status: z.ZodCatch<z.ZodString>;
        createdAt: z.ZodCatch<z.ZodString>;
        source: z.ZodCatch<z.ZodNullable<z.ZodString>>;
        platform: z.ZodCatch<z.ZodNullable<z.ZodString>>;
        durationSeconds: z.ZodCatch<z.ZodNullable<z.ZodNumber>>;
        hasAudio: z.ZodCatch<z.ZodBoolean>;
        manual: z.ZodCatch<z.ZodOptional<z.ZodBoolean>>;
        language: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
    }, z.core.$strip>>>>;
}, z.core.$strip>;
export type MeetingList = z.output<typeof MeetingList>;
/** POST /api/meetings: the desktop route sends "desktop" for both, the browser "upload" and a title, a note `manual`. */
export declare const CreateMeetingRequest: z.ZodObject<{
    source: z.ZodOptional<z.ZodNullable<z.ZodPipe<z.ZodString, z.ZodTransform<string, string>>>>;
    platform: z.ZodOptional<z.ZodNullable<z.ZodPipe<z.ZodString, z.ZodTransform<string, string>>>>;
    manual: z.ZodCatch<z.ZodOptional<z.ZodBoolean>>;
    title: z.ZodOptional<z.ZodUnknown>;
}, z.core.$strip>;
export type CreateMeetingRequest = z.input<typeof CreateMeetingRequest>;
/** The reply that carries a new or changed meeting: its `meeting.id` names it. */
export declare const MeetingReply: z.ZodObject<{
    meeting: z.ZodObject<{
        id: z.ZodString;
    }, z.core.$loose>;
}, z.core.$strip>;
export type MeetingReply = z.output<typeof MeetingReply>;
/** PATCH /api/meetings/{id}: any of title, summary (merged key by key), transcript (replaced). */
export interface MeetingChange {
    title?: string;
    summary?: Summary;
    transcript?: {
        segments: Segment[];
    };
}
export declare const ShareState: z.ZodObject<{
    url: z.ZodDefault<z.ZodCatch<z.ZodNullable<z.ZodString>>>;
    includeTranscript: z.ZodCatch<z.ZodOptional<z.ZodBoolean>>;
}, z.core.$strip>;
export type ShareState = z.output<typeof ShareState>;
export declare const ShareRequest: z.ZodObject<{
    includeTranscript: z.ZodOptional<z.ZodBoolean>;
}, z.core.$strip>;
export type ShareRequest = z.input<typeof ShareRequest>;
export type RegenerateRequest = {
    template: string;
} | {
    customPrompt: string;
};
export declare const RegenerateReply: z.ZodObject<{
    summary: z.ZodObject<{
        title: z.ZodCatch<z.ZodOptional<z.ZodString>>;
        summaryHtml: z.ZodCatch<z.ZodOptional<z.ZodString>>;
        actionItems: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
            id: z.ZodCatch<z.ZodOptional<z.ZodString>>;
            task: z.ZodCatch<z.ZodString>;
            owner: z.ZodCatch<z.ZodNullable<z.ZodString>>;
            completed: z.ZodCatch<z.ZodBoolean>;
        }, z.core.$strip>>>>;
        followupDrafts: z.ZodCatch<z.ZodOptional<z.ZodObject<{
            email: z.ZodCatch<z.ZodOptional<z.ZodString>>;
            whatsapp: z.ZodCatch<z.ZodOptional<z.ZodString>>;
            slack: z.ZodCatch<z.ZodOptional<z.ZodString>>;
        }, z.core.$strip>>>;
        sentiment: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    }, z.core.$strip>;
}, z.core.$strip>;
export declare const SendRequest: z.ZodObject<{
    channel: z.ZodLiteral<"email">;
    to: z.ZodArray<z.ZodUnknown>;
}, z.core.$strip>;
export type SendRequest = z.input<typeof SendRequest>;
export declare const InsightsReply: z.ZodObject<{
    insights: z.ZodDefault<z.ZodCatch<z.ZodNullable<z.ZodObject<{
        topics: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
            label: z.ZodCatch<z.ZodString>;
            mentions: z.ZodCatch<z.ZodNumber>;
        }, z.core.$strip>>>>;
        speakerInsights: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
            speaker: z.ZodCatch<z.ZodString>;
            talkPct: z.ZodCatch<z.ZodNumber>;
            talkMs: z.ZodCatch<z.ZodNumber>;
            questions: z.ZodCatch<z.ZodNumber>;
            longestMonologueMs: z.ZodCatch<z.ZodNumber>;
            sentiment: z.ZodCatch<z.ZodOptional<z.ZodString>>;
        }, z.core.$strip>>>>;
        chapters: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
            title: z.ZodCatch<z.ZodString>;
            startMs: z.ZodCatch<z.ZodNumber>;
        }, z.core.$strip>>>>;
        keyMoments: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodObject<{
            label: z.ZodCatch<z.ZodString>;
            quote: z.ZodCatch<z.ZodString>;
            speaker: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
            startMs: z.ZodCatch<z.ZodNumber>;
            endMs: z.ZodCatch<z.ZodNumber>;
        }, z.core.$strip>>>>;
        conversation: z.ZodCatch<z.ZodOptional<z.ZodObject<{
            totalSpeakers: z.ZodCatch<z.ZodOptional<z.ZodNumber>>;
        }, z.core.$strip>>>;
    }, z.core.$strip>>>>;
}, z.core.$strip>;
export type InsightsReply = z.output<typeof InsightsReply>;
