/** The mix of a recording made at `startedAt` is "lumra-" + milliseconds since 1970 + ".wav". */
export declare const RECORDING_PREFIX = "lumra-";
export declare const MIX_SUFFIX = ".wav";
export declare const JOURNAL_SUFFIX = ".journal";
/** The labels of the channel files beside a mix: the microphone and what the computer played. */
export declare const CHANNEL_LABELS: {
    readonly mic: "mic";
    readonly system: "sys";
};
export type ChannelLabel = (typeof CHANNEL_LABELS)[keyof typeof CHANNEL_LABELS];
/** The path less a final ".wav" (case-sensitive), the base of every file of the recording. */
export declare function recordingBase(path: string): string;
/** `/x/rec.wav` with "mic" is `/x/rec.mic.wav`; a path without ".wav" gets the ending added. */
export declare function channelFilePath(path: string, label: string): string;
/** Where the capture tool keeps the samples while it records: `/x/rec.wav` → `/x/rec.journal`. */
export declare function journalPath(path: string): string;
export declare function mixFileName(startedAt: number): string;
/** The start time in a mix's file name ("lumra-<digits>.wav"), or null for any other name. */
export declare function startedAtOf(fileName: string): number | null;
/** The microphone to record from: a device id, or null for the default microphone (no id, or an empty one). */
export declare function chosenMicrophone(id: unknown): string | null;
