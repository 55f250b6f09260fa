import { z } from 'zod';
export declare const Integration: z.ZodObject<{
    id: z.ZodString;
    provider: z.ZodCatch<z.ZodString>;
    kind: z.ZodCatch<z.ZodString>;
    label: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
    enabled: z.ZodCatch<z.ZodBoolean>;
    notionParentId: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
    zohoModule: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
    zohoParentId: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
    createdAt: z.ZodCatch<z.ZodOptional<z.ZodString>>;
}, z.core.$strip>;
export type Integration = z.output<typeof Integration>;
export declare const IntegrationList: z.ZodObject<{
    integrations: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        id: z.ZodString;
        provider: z.ZodCatch<z.ZodString>;
        kind: z.ZodCatch<z.ZodString>;
        label: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
        enabled: z.ZodCatch<z.ZodBoolean>;
        notionParentId: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
        zohoModule: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
        zohoParentId: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
        createdAt: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    }, z.core.$strip>>>>;
}, z.core.$strip>;
export declare const IntegrationReply: z.ZodObject<{
    integration: z.ZodObject<{
        id: z.ZodString;
        provider: z.ZodCatch<z.ZodString>;
        kind: z.ZodCatch<z.ZodString>;
        label: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
        enabled: z.ZodCatch<z.ZodBoolean>;
        notionParentId: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
        zohoModule: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
        zohoParentId: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
        createdAt: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    }, z.core.$strip>;
}, z.core.$strip>;
export declare const NotionPage: z.ZodObject<{
    id: z.ZodString;
    title: z.ZodCatch<z.ZodString>;
}, z.core.$strip>;
export type NotionPage = z.output<typeof NotionPage>;
export declare const NotionPages: z.ZodObject<{
    pages: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        id: z.ZodString;
        title: z.ZodCatch<z.ZodString>;
    }, z.core.$strip>>>>;
    standIn: z.ZodCatch<z.ZodOptional<z.ZodBoolean>>;
}, z.core.$strip>;
export declare const CalendarEvent: z.ZodObject<{
    id: z.ZodString;
    title: z.ZodCatch<z.ZodString>;
    start: z.ZodCatch<z.ZodString>;
    hangoutLink: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
}, z.core.$strip>;
export type CalendarEvent = z.output<typeof CalendarEvent>;
export declare const CalendarState: z.ZodObject<{
    connected: z.ZodDefault<z.ZodCatch<z.ZodBoolean>>;
    needsReconnect: z.ZodDefault<z.ZodCatch<z.ZodBoolean>>;
    events: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        id: z.ZodString;
        title: z.ZodCatch<z.ZodString>;
        start: z.ZodCatch<z.ZodString>;
        hangoutLink: z.ZodCatch<z.ZodOptional<z.ZodNullable<z.ZodString>>>;
    }, z.core.$strip>>>>;
}, z.core.$strip>;
export type CalendarState = z.output<typeof CalendarState>;
/** GET /api/analytics: days and weeks are UTC dates; every missing or malformed figure reads as zero or empty. */
export declare const ActivityReport: z.ZodObject<{
    totals: z.ZodDefault<z.ZodCatch<z.ZodObject<{
        meetings: z.ZodCatch<z.ZodNumber>;
        durationSeconds: z.ZodCatch<z.ZodNumber>;
    }, z.core.$strip>>>;
    weeklyMeetings: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        week: z.ZodPipe<z.ZodUnknown, z.ZodTransform<string, unknown>>;
        count: z.ZodCatch<z.ZodNumber>;
    }, z.core.$strip>>>>;
    dailyMeetings: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        day: z.ZodPipe<z.ZodUnknown, z.ZodTransform<string, unknown>>;
        count: z.ZodCatch<z.ZodNumber>;
    }, z.core.$strip>>>>;
    currentMonth: z.ZodDefault<z.ZodCatch<z.ZodObject<{
        minutesTranscribed: z.ZodCatch<z.ZodNumber>;
        summariesGenerated: z.ZodCatch<z.ZodNumber>;
    }, z.core.$strip>>>;
    byPlatform: z.ZodDefault<z.ZodCatch<z.ZodRecord<z.ZodString, z.ZodCatch<z.ZodNumber>>>>;
    bySource: z.ZodDefault<z.ZodCatch<z.ZodRecord<z.ZodString, z.ZodCatch<z.ZodNumber>>>>;
    byLanguage: z.ZodDefault<z.ZodCatch<z.ZodRecord<z.ZodString, z.ZodCatch<z.ZodNumber>>>>;
    bySentiment: z.ZodDefault<z.ZodCatch<z.ZodRecord<z.ZodString, z.ZodCatch<z.ZodNumber>>>>;
    talkTime: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        speaker: z.ZodPipe<z.ZodUnknown, z.ZodTransform<string, unknown>>;
        seconds: z.ZodCatch<z.ZodNumber>;
    }, z.core.$strip>>>>;
    topics: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        label: z.ZodPipe<z.ZodUnknown, z.ZodTransform<string, unknown>>;
        meetings: z.ZodCatch<z.ZodNumber>;
    }, z.core.$strip>>>>;
}, z.core.$strip>;
export type ActivityReport = z.output<typeof ActivityReport>;
