import * as z from 'zod/mini';
import { flag, listOf, nonEmptyText, optionalText, text, textOrNull } from './reading.js';

// The account: the signed-in user and preferences, devices, notifications, and action items across meetings.

export const Preferences = z.object({
  displayName: text,
  timezone: text,
  language: text,
  summaryTemplate: text,
  whatsappNumber: text,
  vocabulary: z.catch(z.array(z.string()), []),
});
export type Preferences = z.output<typeof Preferences>;

/** GET /api/me; preferences that are missing or malformed are left out. */
export const Me = z.object({
  id: optionalText,
  email: text,
  createdAt: optionalText,
  preferences: z.catch(z.partial(Preferences), {}),
});
export type Me = z.output<typeof Me>;

export const Device = z.object({ id: nonEmptyText, platform: text, name: textOrNull, lastSeenAt: text });
export type Device = z.output<typeof Device>;
export const DeviceList = z.object({ devices: z._default(listOf(Device), []) });
export type DeviceList = z.output<typeof DeviceList>;

export const DeviceRegistration = z.object({ platform: z.catch(z.string(), ''), name: z.catch(z.string(), '') });
export type DeviceRegistration = z.input<typeof DeviceRegistration>;

export const Notification = z.object({
  id: nonEmptyText,
  type: text,
  title: text,
  body: optionalText,
  meetingId: optionalText,
  read: flag,
  createdAt: text,
});
export type Notification = z.output<typeof Notification>;
export const NotificationList = z.object({ items: z._default(listOf(Notification), []), unreadCount: z._default(z.catch(z.number(), 0), 0) });
export type NotificationList = z.output<typeof NotificationList>;

export const MarkRead = z.union([z.object({ all: z.literal(true) }), z.object({ ids: z.array(z.string()) })]);
export type MarkRead = z.input<typeof MarkRead>;
export const UnreadCount = z.object({ unreadCount: z._default(z.catch(z.number(), 0), 0) });
export type UnreadCount = z.output<typeof UnreadCount>;

/** One action item of the board (GET /api/action-items), with the meeting it belongs to. */
export const BoardItem = z.object({
  id: optionalText,
  task: text,
  owner: textOrNull,
  completed: flag,
  meetingId: nonEmptyText,
  meetingTitle: text,
  meetingDate: text,
});
export type BoardItem = z.output<typeof BoardItem>;
export const BoardItems = z.object({ items: z._default(listOf(BoardItem), []) });
