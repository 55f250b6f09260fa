import { z } from 'zod';
export declare const Commitment: z.ZodObject<{
    task: z.ZodCatch<z.ZodString>;
    owner: z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string | null, string>>;
}, z.core.$strip>;
export type Commitment = z.output<typeof Commitment>;
export declare const Report: z.ZodObject<{
    title: z.ZodCatch<z.ZodString>;
    overview: z.ZodCatch<z.ZodString>;
    themes: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        label: z.ZodCatch<z.ZodString>;
        detail: z.ZodCatch<z.ZodString>;
    }, z.core.$strip>>>>;
    decisions: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodString>>>;
    openCommitments: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        task: z.ZodCatch<z.ZodString>;
        owner: z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string | null, string>>;
    }, z.core.$strip>>>>;
    doneCommitments: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        task: z.ZodCatch<z.ZodString>;
        owner: z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string | null, string>>;
    }, z.core.$strip>>>>;
    risks: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodString>>>;
    sentimentTrend: z.ZodCatch<z.ZodString>;
}, z.core.$strip>;
export type Report = z.output<typeof Report>;
/** What to report on; dates as year-month-day, each left out when not set. */
export type ReportRequest = Record<string, never> | {
    topic: string;
} | {
    from?: string;
    to?: string;
};
export declare const Generated: z.ZodObject<{
    report: z.ZodCatch<z.ZodObject<{
        title: z.ZodCatch<z.ZodString>;
        overview: z.ZodCatch<z.ZodString>;
        themes: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
            label: z.ZodCatch<z.ZodString>;
            detail: z.ZodCatch<z.ZodString>;
        }, z.core.$strip>>>>;
        decisions: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodString>>>;
        openCommitments: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
            task: z.ZodCatch<z.ZodString>;
            owner: z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string | null, string>>;
        }, z.core.$strip>>>>;
        doneCommitments: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
            task: z.ZodCatch<z.ZodString>;
            owner: z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string | null, string>>;
        }, z.core.$strip>>>>;
        risks: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodString>>>;
        sentimentTrend: z.ZodCatch<z.ZodString>;
    }, z.core.$strip>>;
    sources: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        meetingId: z.ZodString;
        title: z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string, string>>;
    }, z.core.$strip>>>>;
    scope: z.ZodDefault<z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string | null, string>>>;
    reportId: z.ZodDefault<z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string | null, string>>>;
}, z.core.$strip>;
export type Generated = z.output<typeof Generated>;
export declare const SavedEntry: z.ZodObject<{
    id: z.ZodString;
    title: z.ZodCatch<z.ZodString>;
    scope: z.ZodCatch<z.ZodString>;
}, z.core.$strip>;
export type SavedEntry = z.output<typeof SavedEntry>;
export declare const SavedList: z.ZodObject<{
    reports: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        id: z.ZodString;
        title: z.ZodCatch<z.ZodString>;
        scope: z.ZodCatch<z.ZodString>;
    }, z.core.$strip>>>>;
}, z.core.$strip>;
export declare const SavedReport: z.ZodObject<{
    report: z.ZodObject<{
        title: z.ZodCatch<z.ZodString>;
        overview: z.ZodCatch<z.ZodString>;
        themes: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
            label: z.ZodCatch<z.ZodString>;
            detail: z.ZodCatch<z.ZodString>;
        }, z.core.$strip>>>>;
        decisions: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodString>>>;
        openCommitments: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
            task: z.ZodCatch<z.ZodString>;
            owner: z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string | null, string>>;
        }, z.core.$strip>>>>;
        doneCommitments: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
            task: z.ZodCatch<z.ZodString>;
            owner: z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string | null, string>>;
        }, z.core.$strip>>>>;
        risks: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodString>>>;
        sentimentTrend: z.ZodCatch<z.ZodString>;
    }, z.core.$strip>;
    sources: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        meetingId: z.ZodString;
        title: z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string, string>>;
    }, z.core.$strip>>>>;
    scope: z.ZodCatch<z.ZodString>;
}, z.core.$strip>;
export type SavedReport = z.output<typeof SavedReport>;
/** GET /api/reports/saved/{id}: `saved` without a report is none. */
export declare const SavedReply: z.ZodObject<{
    saved: z.ZodDefault<z.ZodCatch<z.ZodNullable<z.ZodObject<{
        report: z.ZodObject<{
            title: z.ZodCatch<z.ZodString>;
            overview: z.ZodCatch<z.ZodString>;
            themes: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
                label: z.ZodCatch<z.ZodString>;
                detail: z.ZodCatch<z.ZodString>;
            }, z.core.$strip>>>>;
            decisions: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodString>>>;
            openCommitments: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
                task: z.ZodCatch<z.ZodString>;
                owner: z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string | null, string>>;
            }, z.core.$strip>>>>;
            doneCommitments: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
                task: z.ZodCatch<z.ZodString>;
                owner: z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string | null, string>>;
            }, z.core.$strip>>>>;
            risks: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodString>>>;
            sentimentTrend: z.ZodCatch<z.ZodString>;
        }, z.core.$strip>;
        sources: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
            meetingId: z.ZodString;
            title: z.ZodPipe<z.ZodCatch<z.ZodString>, z.ZodTransform<string, string>>;
        }, z.core.$strip>>>>;
        scope: z.ZodCatch<z.ZodString>;
    }, z.core.$strip>>>>;
}, z.core.$strip>;
