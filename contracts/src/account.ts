import { z } from 'zod';
import { flag, listOf, optionalText, text, textOrNull } from './reading.js';

// The account: the signed-in user and preferences, devices, notifications, and action items across meetings.

export const Preferences = z.object({
  displayName: text,
  timezone: text,
  language: text,
  summaryTemplate: text,
  whatsappNumber: text,
  vocabulary: z.array(z.string()).catch([]),
});
export type Preferences = z.output<typeof Preferences>;

/** GET /api/me; preferences that are missing or malformed are left out. */
export const Me = z.object({
  id: optionalText,
  email: text,
  createdAt: optionalText,
  preferences: Preferences.partial().catch({}),
});
export type Me = z.output<typeof Me>;

export const Device = z.object({ id: z.string().min(1), platform: text, name: textOrNull, lastSeenAt: text });
export type Device = z.output<typeof Device>;
export const DeviceList = z.object({ devices: listOf(Device).default([]) });
export type DeviceList = z.output<typeof DeviceList>;

export const DeviceRegistration = z.object({ platform: z.string().catch(''), name: z.string().catch('') });
export type DeviceRegistration = z.input<typeof DeviceRegistration>;

export const Notification = z.object({
  id: z.string().min(1),
  type: text,
  title: text,
  body: optionalText,
  meetingId: optionalText,
  read: flag,
  createdAt: text,
});
export type Notification = z.output<typeof Notification>;
export const NotificationList = z.object({ items: listOf(Notification).default([]), unreadCount: z.number().catch(0).default(0) });
export type NotificationList = z.output<typeof NotificationList>;

export const MarkRead = z.union([z.object({ all: z.literal(true) }), z.object({ ids: z.array(z.string()) })]);
export type MarkRead = z.input<typeof MarkRead>;
export const UnreadCount = z.object({ unreadCount: z.number().catch(0).default(0) });

/** One action item of the board (GET /api/action-items), with the meeting it belongs to. */
export const BoardItem = z.object({
  id: optionalText,
  task: text,
  owner: textOrNull,
  completed: flag,
  meetingId: z.string().min(1),
  meetingTitle: text,
  meetingDate: text,
});
export type BoardItem = z.output<typeof BoardItem>;
export const BoardItems = z.object({ items: listOf(BoardItem).default([]) });
