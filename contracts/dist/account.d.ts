import { z } from 'zod';
export declare const Preferences: z.ZodObject<{
    displayName: z.ZodCatch<z.ZodString>;
    timezone: z.ZodCatch<z.ZodString>;
    language: z.ZodCatch<z.ZodString>;
    summaryTemplate: z.ZodCatch<z.ZodString>;
    whatsappNumber: z.ZodCatch<z.ZodString>;
    vocabulary: z.ZodCatch<z.ZodArray<z.ZodString>>;
}, z.core.$strip>;
export type Preferences = z.output<typeof Preferences>;
/** GET /api/me; preferences that are missing or malformed are left out. */
export declare const Me: z.ZodObject<{
    id: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    email: z.ZodCatch<z.ZodString>;
    createdAt: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    preferences: z.ZodCatch<z.ZodObject<{
        displayName: z.ZodOptional<z.ZodCatch<z.ZodString>>;
        timezone: z.ZodOptional<z.ZodCatch<z.ZodString>>;
        language: z.ZodOptional<z.ZodCatch<z.ZodString>>;
        summaryTemplate: z.ZodOptional<z.ZodCatch<z.ZodString>>;
        whatsappNumber: z.ZodOptional<z.ZodCatch<z.ZodString>>;
        vocabulary: z.ZodOptional<z.ZodCatch<z.ZodArray<z.ZodString>>>;
    }, z.core.$strip>>;
}, z.core.$strip>;
export type Me = z.output<typeof Me>;
export declare const Device: z.ZodObject<{
    id: z.ZodString;
    platform: z.ZodCatch<z.ZodString>;
    name: z.ZodCatch<z.ZodNullable<z.ZodString>>;
    lastSeenAt: z.ZodCatch<z.ZodString>;
}, z.core.$strip>;
export type Device = z.output<typeof Device>;
export declare const DeviceList: z.ZodObject<{
    devices: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        id: z.ZodString;
        platform: z.ZodCatch<z.ZodString>;
        name: z.ZodCatch<z.ZodNullable<z.ZodString>>;
        lastSeenAt: z.ZodCatch<z.ZodString>;
    }, z.core.$strip>>>>;
}, z.core.$strip>;
export type DeviceList = z.output<typeof DeviceList>;
export declare const DeviceRegistration: z.ZodObject<{
    platform: z.ZodCatch<z.ZodString>;
    name: z.ZodCatch<z.ZodString>;
}, z.core.$strip>;
export type DeviceRegistration = z.input<typeof DeviceRegistration>;
export declare const Notification: z.ZodObject<{
    id: z.ZodString;
    type: z.ZodCatch<z.ZodString>;
    title: z.ZodCatch<z.ZodString>;
    body: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    meetingId: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    read: z.ZodCatch<z.ZodBoolean>;
    createdAt: z.ZodCatch<z.ZodString>;
}, z.core.$strip>;
export type Notification = z.output<typeof Notification>;
export declare const NotificationList: z.ZodObject<{
    items: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        id: z.ZodString;
        type: z.ZodCatch<z.ZodString>;
        title: z.ZodCatch<z.ZodString>;
        body: z.ZodCatch<z.ZodOptional<z.ZodString>>;
        meetingId: z.ZodCatch<z.ZodOptional<z.ZodString>>;
        read: z.ZodCatch<z.ZodBoolean>;
        createdAt: z.ZodCatch<z.ZodString>;
    }, z.core.$strip>>>>;
    unreadCount: z.ZodDefault<z.ZodCatch<z.ZodNumber>>;
}, z.core.$strip>;
export type NotificationList = z.output<typeof NotificationList>;
export declare const MarkRead: z.ZodUnion<readonly [z.ZodObject<{
    all: z.ZodLiteral<true>;
}, z.core.$strip>, z.ZodObject<{
    ids: z.ZodArray<z.ZodString>;
}, z.core.$strip>]>;
export type MarkRead = z.input<typeof MarkRead>;
export declare const UnreadCount: z.ZodObject<{
    unreadCount: z.ZodDefault<z.ZodCatch<z.ZodNumber>>;
}, z.core.$strip>;
/** One action item of the board (GET /api/action-items), with the meeting it belongs to. */
export declare const BoardItem: z.ZodObject<{
    id: z.ZodCatch<z.ZodOptional<z.ZodString>>;
    task: z.ZodCatch<z.ZodString>;
    owner: z.ZodCatch<z.ZodNullable<z.ZodString>>;
    completed: z.ZodCatch<z.ZodBoolean>;
    meetingId: z.ZodString;
    meetingTitle: z.ZodCatch<z.ZodString>;
    meetingDate: z.ZodCatch<z.ZodString>;
}, z.core.$strip>;
export type BoardItem = z.output<typeof BoardItem>;
export declare const BoardItems: z.ZodObject<{
    items: z.ZodDefault<z.ZodCatch<z.ZodArray<z.ZodObject<{
        id: z.ZodCatch<z.ZodOptional<z.ZodString>>;
        task: z.ZodCatch<z.ZodString>;
        owner: z.ZodCatch<z.ZodNullable<z.ZodString>>;
        completed: z.ZodCatch<z.ZodBoolean>;
        meetingId: z.ZodString;
        meetingTitle: z.ZodCatch<z.ZodString>;
        meetingDate: z.ZodCatch<z.ZodString>;
    }, z.core.$strip>>>>;
}, z.core.$strip>;
