import { STORAGE_KEYS, localStore } from '../../lib/storage';

// The meeting that an unfinished upload of a recording created, by the recording's path: a retry stores the
// files in that meeting instead of creating a second one. Kept until the recording is uploaded or discarded.

function readAll(): Record<string, string> {
  try {
    const value: unknown = JSON.parse(localStore.get(STORAGE_KEYS.pendingMeetings) ?? '{}');
    if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
    return Object.fromEntries(Object.entries(value).filter((e): e is [string, string] => typeof e[1] === 'string'));
  } catch {
    return {};
  }
}

function writeAll(meetings: Record<string, string>): void {
  if (Object.keys(meetings).length === 0) localStore.remove(STORAGE_KEYS.pendingMeetings);
  else localStore.set(STORAGE_KEYS.pendingMeetings, JSON.stringify(meetings));
}

export function meetingFor(path: string): string | null {
  return readAll()[path] ?? null;
}

export function rememberMeeting(path: string, meetingId: string): void {
  writeAll({ ...readAll(), [path]: meetingId });
}

export function forgetMeeting(path: string): void {
  const { [path]: _gone, ...rest } = readAll();
  writeAll(rest);
}
