import { z } from 'zod';
export declare const CaptureSources: z.ZodObject<{
    system: z.ZodBoolean;
    microphone: z.ZodBoolean;
    micDevice: z.ZodNullable<z.ZodString>;
    enhancedEchoCancel: z.ZodOptional<z.ZodNullable<z.ZodBoolean>>;
}, z.core.$strip>;
export type CaptureSources = z.output<typeof CaptureSources>;
export declare const RecordSources: z.ZodObject<{
    system: z.ZodBoolean;
    microphone: z.ZodBoolean;
    micDevice: z.ZodNullable<z.ZodString>;
    enhancedEchoCancel: z.ZodBoolean;
}, z.core.$strip>;
export type RecordSources = z.output<typeof RecordSources>;
export declare const StartedBy: z.ZodEnum<{
    user: "user";
    call: "call";
}>;
/** `capture_status` while a capture tool runs. */
export declare const RunningCapture: z.ZodObject<{
    path: z.ZodString;
    startedAt: z.ZodNumber;
    sources: z.ZodObject<{
        system: z.ZodBoolean;
        microphone: z.ZodBoolean;
        micDevice: z.ZodNullable<z.ZodString>;
        enhancedEchoCancel: z.ZodOptional<z.ZodNullable<z.ZodBoolean>>;
    }, z.core.$strip>;
    paused: z.ZodBoolean;
    pausedMs: z.ZodNumber;
    micName: z.ZodNullable<z.ZodString>;
    startedBy: z.ZodEnum<{
        user: "user";
        call: "call";
    }>;
}, z.core.$strip>;
export type RunningCapture = z.output<typeof RunningCapture>;
export declare const RecordingFile: z.ZodObject<{
    path: z.ZodString;
    bytes: z.ZodNumber;
}, z.core.$strip>;
export type RecordingFile = z.output<typeof RecordingFile>;
export declare const PendingRecording: z.ZodObject<{
    path: z.ZodString;
    startedAt: z.ZodNumber;
    bytes: z.ZodNumber;
    recovered: z.ZodBoolean;
    files: z.ZodArray<z.ZodObject<{
        path: z.ZodString;
        bytes: z.ZodNumber;
    }, z.core.$strip>>;
}, z.core.$strip>;
export type PendingRecording = z.output<typeof PendingRecording>;
export declare const AudioDevice: z.ZodObject<{
    id: z.ZodString;
    name: z.ZodString;
}, z.core.$strip>;
export type AudioDevice = z.output<typeof AudioDevice>;
/** The device listings' JSON text, as the capture tool prints it and the backend passes it on. */
export declare const DeviceList: z.ZodObject<{
    devices: z.ZodArray<z.ZodObject<{
        id: z.ZodString;
        name: z.ZodString;
    }, z.core.$strip>>;
    default: z.ZodNullable<z.ZodString>;
}, z.core.$strip>;
export type DeviceList = {
    devices: AudioDevice[];
    default: string;
};
export declare const ThemeChoice: z.ZodEnum<{
    system: "system";
    light: "light";
    dark: "dark";
}>;
export type ThemeChoice = z.output<typeof ThemeChoice>;
export declare const CallPrompt: z.ZodEnum<{
    off: "off";
    ask: "ask";
    auto: "auto";
}>;
export type CallPrompt = z.output<typeof CallPrompt>;
export declare const AppSettings: z.ZodObject<{
    callPrompt: z.ZodEnum<{
        off: "off";
        ask: "ask";
        auto: "auto";
    }>;
    neverAskApps: z.ZodArray<z.ZodString>;
    startAtLogin: z.ZodBoolean;
    theme: z.ZodEnum<{
        system: "system";
        light: "light";
        dark: "dark";
    }>;
    serviceUrl: z.ZodNullable<z.ZodString>;
    recordSources: z.ZodObject<{
        system: z.ZodBoolean;
        microphone: z.ZodBoolean;
        micDevice: z.ZodNullable<z.ZodString>;
        enhancedEchoCancel: z.ZodBoolean;
    }, z.core.$strip>;
}, z.core.$strip>;
export type AppSettings = z.output<typeof AppSettings>;
export declare const SecretKeptForSession: z.ZodObject<{
    keptForSession: z.ZodLiteral<true>;
    message: z.ZodString;
}, z.core.$strip>;
/** The watcher's whole picture (`start_watching`, and the `state` line). */
export declare const WatchState: z.ZodObject<{
    event: z.ZodLiteral<"state">;
    server: z.ZodNullable<z.ZodString>;
    defaultSource: z.ZodNullable<z.ZodString>;
    defaultSink: z.ZodNullable<z.ZodString>;
    captures: z.ZodArray<z.ZodObject<{
        id: z.ZodNumber;
        app: z.ZodNullable<z.ZodString>;
        binary: z.ZodNullable<z.ZodString>;
        pid: z.ZodNullable<z.ZodNumber>;
        icon: z.ZodNullable<z.ZodString>;
        role: z.ZodNullable<z.ZodString>;
        source: z.ZodNullable<z.ZodString>;
        sourceName: z.ZodNullable<z.ZodString>;
        since: z.ZodNumber;
    }, z.core.$strip>>;
    playbacks: z.ZodArray<z.ZodObject<{
        id: z.ZodNumber;
        role: z.ZodNullable<z.ZodString>;
        app: z.ZodNullable<z.ZodString>;
        binary: z.ZodNullable<z.ZodString>;
        pid: z.ZodNullable<z.ZodNumber>;
        icon: z.ZodNullable<z.ZodString>;
        since: z.ZodNumber;
        sink: z.ZodNullable<z.ZodString>;
        sinkName: z.ZodNullable<z.ZodString>;
    }, z.core.$strip>>;
    sources: z.ZodArray<z.ZodObject<{
        id: z.ZodString;
        name: z.ZodString;
    }, z.core.$strip>>;
    sinks: z.ZodArray<z.ZodObject<{
        id: z.ZodString;
        name: z.ZodString;
    }, z.core.$strip>>;
}, z.core.$strip>;
export declare const WatchEvent: z.ZodDiscriminatedUnion<[z.ZodObject<{
    event: z.ZodLiteral<"state">;
    server: z.ZodNullable<z.ZodString>;
    defaultSource: z.ZodNullable<z.ZodString>;
    defaultSink: z.ZodNullable<z.ZodString>;
    captures: z.ZodArray<z.ZodObject<{
        id: z.ZodNumber;
        app: z.ZodNullable<z.ZodString>;
        binary: z.ZodNullable<z.ZodString>;
        pid: z.ZodNullable<z.ZodNumber>;
        icon: z.ZodNullable<z.ZodString>;
        role: z.ZodNullable<z.ZodString>;
        source: z.ZodNullable<z.ZodString>;
        sourceName: z.ZodNullable<z.ZodString>;
        since: z.ZodNumber;
    }, z.core.$strip>>;
    playbacks: z.ZodArray<z.ZodObject<{
        id: z.ZodNumber;
        role: z.ZodNullable<z.ZodString>;
        app: z.ZodNullable<z.ZodString>;
        binary: z.ZodNullable<z.ZodString>;
        pid: z.ZodNullable<z.ZodNumber>;
        icon: z.ZodNullable<z.ZodString>;
        since: z.ZodNumber;
        sink: z.ZodNullable<z.ZodString>;
        sinkName: z.ZodNullable<z.ZodString>;
    }, z.core.$strip>>;
    sources: z.ZodArray<z.ZodObject<{
        id: z.ZodString;
        name: z.ZodString;
    }, z.core.$strip>>;
    sinks: z.ZodArray<z.ZodObject<{
        id: z.ZodString;
        name: z.ZodString;
    }, z.core.$strip>>;
}, z.core.$strip>, z.ZodObject<{
    event: z.ZodLiteral<"capture-started">;
    capture: z.ZodObject<{
        id: z.ZodNumber;
        app: z.ZodNullable<z.ZodString>;
        binary: z.ZodNullable<z.ZodString>;
        pid: z.ZodNullable<z.ZodNumber>;
        icon: z.ZodNullable<z.ZodString>;
        role: z.ZodNullable<z.ZodString>;
        source: z.ZodNullable<z.ZodString>;
        sourceName: z.ZodNullable<z.ZodString>;
        since: z.ZodNumber;
    }, z.core.$strip>;
}, z.core.$strip>, z.ZodObject<{
    event: z.ZodLiteral<"capture-ended">;
    id: z.ZodNumber;
    app: z.ZodNullable<z.ZodString>;
}, z.core.$strip>, z.ZodObject<{
    event: z.ZodLiteral<"playback-started">;
    playback: z.ZodObject<{
        id: z.ZodNumber;
        role: z.ZodNullable<z.ZodString>;
        app: z.ZodNullable<z.ZodString>;
        binary: z.ZodNullable<z.ZodString>;
        pid: z.ZodNullable<z.ZodNumber>;
        icon: z.ZodNullable<z.ZodString>;
        since: z.ZodNumber;
        sink: z.ZodNullable<z.ZodString>;
        sinkName: z.ZodNullable<z.ZodString>;
    }, z.core.$strip>;
}, z.core.$strip>, z.ZodObject<{
    event: z.ZodLiteral<"playback-ended">;
    id: z.ZodNumber;
    app: z.ZodNullable<z.ZodString>;
}, z.core.$strip>, z.ZodObject<{
    event: z.ZodLiteral<"default-source">;
    id: z.ZodNullable<z.ZodString>;
}, z.core.$strip>, z.ZodObject<{
    event: z.ZodLiteral<"default-sink">;
    id: z.ZodNullable<z.ZodString>;
}, z.core.$strip>, z.ZodObject<{
    event: z.ZodLiteral<"device-added">;
    kind: z.ZodEnum<{
        source: "source";
        sink: "sink";
    }>;
    device: z.ZodObject<{
        id: z.ZodString;
        name: z.ZodString;
    }, z.core.$strip>;
}, z.core.$strip>, z.ZodObject<{
    event: z.ZodLiteral<"device-removed">;
    kind: z.ZodEnum<{
        source: "source";
        sink: "sink";
    }>;
    id: z.ZodString;
}, z.core.$strip>, z.ZodObject<{
    event: z.ZodLiteral<"server-lost">;
    error: z.ZodString;
}, z.core.$strip>], "event">;
/** Every backend command: its argument object and its result. */
export declare const BRIDGE_COMMANDS: {
    readonly start_capture: {
        readonly args: z.ZodObject<{
            sources: z.ZodOptional<z.ZodNullable<z.ZodObject<{
                system: z.ZodBoolean;
                microphone: z.ZodBoolean;
                micDevice: z.ZodNullable<z.ZodString>;
                enhancedEchoCancel: z.ZodOptional<z.ZodNullable<z.ZodBoolean>>;
            }, z.core.$strip>>>;
        }, z.core.$strip>;
        readonly result: z.ZodString;
    };
    readonly stop_capture: {
        readonly args: z.ZodObject<{}, z.core.$strict>;
        readonly result: z.ZodString;
    };
    readonly pause_capture: {
        readonly args: z.ZodObject<{}, z.core.$strict>;
        readonly result: z.ZodNull;
    };
    readonly resume_capture: {
        readonly args: z.ZodObject<{}, z.core.$strict>;
        readonly result: z.ZodNull;
    };
    readonly capture_status: {
        readonly args: z.ZodObject<{}, z.core.$strict>;
        readonly result: z.ZodNullable<z.ZodObject<{
            path: z.ZodString;
            startedAt: z.ZodNumber;
            sources: z.ZodObject<{
                system: z.ZodBoolean;
                microphone: z.ZodBoolean;
                micDevice: z.ZodNullable<z.ZodString>;
                enhancedEchoCancel: z.ZodOptional<z.ZodNullable<z.ZodBoolean>>;
            }, z.core.$strip>;
            paused: z.ZodBoolean;
            pausedMs: z.ZodNumber;
            micName: z.ZodNullable<z.ZodString>;
            startedBy: z.ZodEnum<{
                user: "user";
                call: "call";
            }>;
        }, z.core.$strip>>;
    };
    readonly list_pending_recordings: {
        readonly args: z.ZodObject<{}, z.core.$strict>;
        readonly result: z.ZodArray<z.ZodObject<{
            path: z.ZodString;
            startedAt: z.ZodNumber;
            bytes: z.ZodNumber;
            recovered: z.ZodBoolean;
            files: z.ZodArray<z.ZodObject<{
                path: z.ZodString;
                bytes: z.ZodNumber;
            }, z.core.$strip>>;
        }, z.core.$strip>>;
    };
    readonly discard_recording: {
        readonly args: z.ZodObject<{
            path: z.ZodString;
        }, z.core.$strip>;
        readonly result: z.ZodNull;
    };
    readonly list_input_devices: {
        readonly args: z.ZodObject<{}, z.core.$strict>;
        readonly result: z.ZodString;
    };
    readonly list_output_devices: {
        readonly args: z.ZodObject<{}, z.core.$strict>;
        readonly result: z.ZodString;
    };
    readonly set_output_device: {
        readonly args: z.ZodObject<{
            uid: z.ZodString;
        }, z.core.$strip>;
        readonly result: z.ZodNull;
    };
    readonly screen_recording_allowed: {
        readonly args: z.ZodObject<{}, z.core.$strict>;
        readonly result: z.ZodBoolean;
    };
    readonly read_recording_base64: {
        readonly args: z.ZodObject<{
            path: z.ZodString;
        }, z.core.$strip>;
        readonly result: z.ZodString;
    };
    readonly open_external: {
        readonly args: z.ZodObject<{
            url: z.ZodString;
        }, z.core.$strip>;
        readonly result: z.ZodNull;
    };
    readonly clipboard_write: {
        readonly args: z.ZodObject<{
            text: z.ZodString;
        }, z.core.$strip>;
        readonly result: z.ZodNull;
    };
    readonly secret_get: {
        readonly args: z.ZodObject<{
            account: z.ZodString;
        }, z.core.$strip>;
        readonly result: z.ZodNullable<z.ZodString>;
    };
    readonly secret_set: {
        readonly args: z.ZodObject<{
            account: z.ZodString;
            value: z.ZodString;
        }, z.core.$strip>;
        readonly result: z.ZodUnion<readonly [z.ZodNull, z.ZodObject<{
            keptForSession: z.ZodLiteral<true>;
            message: z.ZodString;
        }, z.core.$strip>]>;
    };
    readonly secret_delete: {
        readonly args: z.ZodObject<{
            account: z.ZodString;
        }, z.core.$strip>;
        readonly result: z.ZodNull;
    };
    readonly start_watching: {
        readonly args: z.ZodObject<{}, z.core.$strict>;
        readonly result: z.ZodObject<{
            event: z.ZodLiteral<"state">;
            server: z.ZodNullable<z.ZodString>;
            defaultSource: z.ZodNullable<z.ZodString>;
            defaultSink: z.ZodNullable<z.ZodString>;
            captures: z.ZodArray<z.ZodObject<{
                id: z.ZodNumber;
                app: z.ZodNullable<z.ZodString>;
                binary: z.ZodNullable<z.ZodString>;
                pid: z.ZodNullable<z.ZodNumber>;
                icon: z.ZodNullable<z.ZodString>;
                role: z.ZodNullable<z.ZodString>;
                source: z.ZodNullable<z.ZodString>;
                sourceName: z.ZodNullable<z.ZodString>;
                since: z.ZodNumber;
            }, z.core.$strip>>;
            playbacks: z.ZodArray<z.ZodObject<{
                id: z.ZodNumber;
                role: z.ZodNullable<z.ZodString>;
                app: z.ZodNullable<z.ZodString>;
                binary: z.ZodNullable<z.ZodString>;
                pid: z.ZodNullable<z.ZodNumber>;
                icon: z.ZodNullable<z.ZodString>;
                since: z.ZodNumber;
                sink: z.ZodNullable<z.ZodString>;
                sinkName: z.ZodNullable<z.ZodString>;
            }, z.core.$strip>>;
            sources: z.ZodArray<z.ZodObject<{
                id: z.ZodString;
                name: z.ZodString;
            }, z.core.$strip>>;
            sinks: z.ZodArray<z.ZodObject<{
                id: z.ZodString;
                name: z.ZodString;
            }, z.core.$strip>>;
        }, z.core.$strip>;
    };
    readonly stop_watching: {
        readonly args: z.ZodObject<{}, z.core.$strict>;
        readonly result: z.ZodNull;
    };
    readonly get_app_settings: {
        readonly args: z.ZodObject<{}, z.core.$strict>;
        readonly result: z.ZodObject<{
            callPrompt: z.ZodEnum<{
                off: "off";
                ask: "ask";
                auto: "auto";
            }>;
            neverAskApps: z.ZodArray<z.ZodString>;
            startAtLogin: z.ZodBoolean;
            theme: z.ZodEnum<{
                system: "system";
                light: "light";
                dark: "dark";
            }>;
            serviceUrl: z.ZodNullable<z.ZodString>;
            recordSources: z.ZodObject<{
                system: z.ZodBoolean;
                microphone: z.ZodBoolean;
                micDevice: z.ZodNullable<z.ZodString>;
                enhancedEchoCancel: z.ZodBoolean;
            }, z.core.$strip>;
        }, z.core.$strip>;
    };
    readonly set_app_settings: {
        readonly args: z.ZodObject<{
            settings: z.ZodObject<{
                callPrompt: z.ZodOptional<z.ZodEnum<{
                    off: "off";
                    ask: "ask";
                    auto: "auto";
                }>>;
                neverAskApps: z.ZodOptional<z.ZodArray<z.ZodString>>;
                startAtLogin: z.ZodOptional<z.ZodBoolean>;
                theme: z.ZodOptional<z.ZodEnum<{
                    system: "system";
                    light: "light";
                    dark: "dark";
                }>>;
                serviceUrl: z.ZodOptional<z.ZodNullable<z.ZodString>>;
                recordSources: z.ZodOptional<z.ZodObject<{
                    system: z.ZodBoolean;
                    microphone: z.ZodBoolean;
                    micDevice: z.ZodNullable<z.ZodString>;
                    enhancedEchoCancel: z.ZodBoolean;
                }, z.core.$strip>>;
            }, z.core.$strip>;
        }, z.core.$strip>;
        readonly result: z.ZodObject<{
            callPrompt: z.ZodEnum<{
                off: "off";
                ask: "ask";
                auto: "auto";
            }>;
            neverAskApps: z.ZodArray<z.ZodString>;
            startAtLogin: z.ZodBoolean;
            theme: z.ZodEnum<{
                system: "system";
                light: "light";
                dark: "dark";
            }>;
            serviceUrl: z.ZodNullable<z.ZodString>;
            recordSources: z.ZodObject<{
                system: z.ZodBoolean;
                microphone: z.ZodBoolean;
                micDevice: z.ZodNullable<z.ZodString>;
                enhancedEchoCancel: z.ZodBoolean;
            }, z.core.$strip>;
        }, z.core.$strip>;
    };
};
export type BridgeCommand = keyof typeof BRIDGE_COMMANDS;
export declare const LevelSource: z.ZodEnum<{
    system: "system";
    mic: "mic";
}>;
export type LevelSource = z.output<typeof LevelSource>;
export declare const CaptureLevel: z.ZodObject<{
    source: z.ZodEnum<{
        system: "system";
        mic: "mic";
    }>;
    peak: z.ZodNumber;
    rms: z.ZodNumber;
}, z.core.$strip>;
export type CaptureLevel = z.output<typeof CaptureLevel>;
export declare const WarningCode: z.ZodEnum<{
    silent: "silent";
    sound: "sound";
    fallback: "fallback";
    "disk-low": "disk-low";
    "disk-full": "disk-full";
    other: "other";
}>;
export declare const CaptureWarningPayload: z.ZodObject<{
    code: z.ZodEnum<{
        silent: "silent";
        sound: "sound";
        fallback: "fallback";
        "disk-low": "disk-low";
        "disk-full": "disk-full";
        other: "other";
    }>;
    source: z.ZodNullable<z.ZodEnum<{
        system: "system";
        mic: "mic";
    }>>;
    message: z.ZodString;
    device: z.ZodNullable<z.ZodObject<{
        id: z.ZodString;
        name: z.ZodString;
    }, z.core.$strip>>;
    minutesLeft: z.ZodOptional<z.ZodNumber>;
}, z.core.$strip>;
export type CaptureWarningPayload = z.output<typeof CaptureWarningPayload>;
export declare const CaptureStateName: z.ZodEnum<{
    paused: "paused";
    recording: "recording";
    stopping: "stopping";
}>;
export declare const CaptureStatePayload: z.ZodObject<{
    state: z.ZodEnum<{
        paused: "paused";
        recording: "recording";
        stopping: "stopping";
    }>;
    path: z.ZodString;
    pausedMs: z.ZodNumber;
}, z.core.$strip>;
export type CaptureStatePayload = z.output<typeof CaptureStatePayload>;
export declare const EndedHow: z.ZodEnum<{
    recovered: "recovered";
    finished: "finished";
    failed: "failed";
    died: "died";
}>;
export declare const CaptureEndedPayload: z.ZodObject<{
    path: z.ZodNullable<z.ZodString>;
    how: z.ZodEnum<{
        recovered: "recovered";
        finished: "finished";
        failed: "failed";
        died: "died";
    }>;
    message: z.ZodNullable<z.ZodString>;
}, z.core.$strip>;
export type CaptureEndedPayload = z.output<typeof CaptureEndedPayload>;
/** Every event the backend raises, with its payload. */
export declare const BRIDGE_EVENTS: {
    readonly 'capture://level': z.ZodObject<{
        source: z.ZodEnum<{
            system: "system";
            mic: "mic";
        }>;
        peak: z.ZodNumber;
        rms: z.ZodNumber;
    }, z.core.$strip>;
    readonly 'capture://warning': z.ZodObject<{
        code: z.ZodEnum<{
            silent: "silent";
            sound: "sound";
            fallback: "fallback";
            "disk-low": "disk-low";
            "disk-full": "disk-full";
            other: "other";
        }>;
        source: z.ZodNullable<z.ZodEnum<{
            system: "system";
            mic: "mic";
        }>>;
        message: z.ZodString;
        device: z.ZodNullable<z.ZodObject<{
            id: z.ZodString;
            name: z.ZodString;
        }, z.core.$strip>>;
        minutesLeft: z.ZodOptional<z.ZodNumber>;
    }, z.core.$strip>;
    readonly 'capture://state': z.ZodObject<{
        state: z.ZodEnum<{
            paused: "paused";
            recording: "recording";
            stopping: "stopping";
        }>;
        path: z.ZodString;
        pausedMs: z.ZodNumber;
    }, z.core.$strip>;
    readonly 'capture://ended': z.ZodObject<{
        path: z.ZodNullable<z.ZodString>;
        how: z.ZodEnum<{
            recovered: "recovered";
            finished: "finished";
            failed: "failed";
            died: "died";
        }>;
        message: z.ZodNullable<z.ZodString>;
    }, z.core.$strip>;
    readonly 'watch://event': z.ZodDiscriminatedUnion<[z.ZodObject<{
        event: z.ZodLiteral<"state">;
        server: z.ZodNullable<z.ZodString>;
        defaultSource: z.ZodNullable<z.ZodString>;
        defaultSink: z.ZodNullable<z.ZodString>;
        captures: z.ZodArray<z.ZodObject<{
            id: z.ZodNumber;
            app: z.ZodNullable<z.ZodString>;
            binary: z.ZodNullable<z.ZodString>;
            pid: z.ZodNullable<z.ZodNumber>;
            icon: z.ZodNullable<z.ZodString>;
            role: z.ZodNullable<z.ZodString>;
            source: z.ZodNullable<z.ZodString>;
            sourceName: z.ZodNullable<z.ZodString>;
            since: z.ZodNumber;
        }, z.core.$strip>>;
        playbacks: z.ZodArray<z.ZodObject<{
            id: z.ZodNumber;
            role: z.ZodNullable<z.ZodString>;
            app: z.ZodNullable<z.ZodString>;
            binary: z.ZodNullable<z.ZodString>;
            pid: z.ZodNullable<z.ZodNumber>;
            icon: z.ZodNullable<z.ZodString>;
            since: z.ZodNumber;
            sink: z.ZodNullable<z.ZodString>;
            sinkName: z.ZodNullable<z.ZodString>;
        }, z.core.$strip>>;
        sources: z.ZodArray<z.ZodObject<{
            id: z.ZodString;
            name: z.ZodString;
        }, z.core.$strip>>;
        sinks: z.ZodArray<z.ZodObject<{
            id: z.ZodString;
            name: z.ZodString;
        }, z.core.$strip>>;
    }, z.core.$strip>, z.ZodObject<{
        event: z.ZodLiteral<"capture-started">;
        capture: z.ZodObject<{
            id: z.ZodNumber;
            app: z.ZodNullable<z.ZodString>;
            binary: z.ZodNullable<z.ZodString>;
            pid: z.ZodNullable<z.ZodNumber>;
            icon: z.ZodNullable<z.ZodString>;
            role: z.ZodNullable<z.ZodString>;
            source: z.ZodNullable<z.ZodString>;
            sourceName: z.ZodNullable<z.ZodString>;
            since: z.ZodNumber;
        }, z.core.$strip>;
    }, z.core.$strip>, z.ZodObject<{
        event: z.ZodLiteral<"capture-ended">;
        id: z.ZodNumber;
        app: z.ZodNullable<z.ZodString>;
    }, z.core.$strip>, z.ZodObject<{
        event: z.ZodLiteral<"playback-started">;
        playback: z.ZodObject<{
            id: z.ZodNumber;
            role: z.ZodNullable<z.ZodString>;
            app: z.ZodNullable<z.ZodString>;
            binary: z.ZodNullable<z.ZodString>;
            pid: z.ZodNullable<z.ZodNumber>;
            icon: z.ZodNullable<z.ZodString>;
            since: z.ZodNumber;
            sink: z.ZodNullable<z.ZodString>;
            sinkName: z.ZodNullable<z.ZodString>;
        }, z.core.$strip>;
    }, z.core.$strip>, z.ZodObject<{
        event: z.ZodLiteral<"playback-ended">;
        id: z.ZodNumber;
        app: z.ZodNullable<z.ZodString>;
    }, z.core.$strip>, z.ZodObject<{
        event: z.ZodLiteral<"default-source">;
        id: z.ZodNullable<z.ZodString>;
    }, z.core.$strip>, z.ZodObject<{
        event: z.ZodLiteral<"default-sink">;
        id: z.ZodNullable<z.ZodString>;
    }, z.core.$strip>, z.ZodObject<{
        event: z.ZodLiteral<"device-added">;
        kind: z.ZodEnum<{
            source: "source";
            sink: "sink";
        }>;
        device: z.ZodObject<{
            id: z.ZodString;
            name: z.ZodString;
        }, z.core.$strip>;
    }, z.core.$strip>, z.ZodObject<{
        event: z.ZodLiteral<"device-removed">;
        kind: z.ZodEnum<{
            source: "source";
            sink: "sink";
        }>;
        id: z.ZodString;
    }, z.core.$strip>, z.ZodObject<{
        event: z.ZodLiteral<"server-lost">;
        error: z.ZodString;
    }, z.core.$strip>], "event">;
    readonly 'app_settings://changed': z.ZodObject<{
        callPrompt: z.ZodEnum<{
            off: "off";
            ask: "ask";
            auto: "auto";
        }>;
        neverAskApps: z.ZodArray<z.ZodString>;
        startAtLogin: z.ZodBoolean;
        theme: z.ZodEnum<{
            system: "system";
            light: "light";
            dark: "dark";
        }>;
        serviceUrl: z.ZodNullable<z.ZodString>;
        recordSources: z.ZodObject<{
            system: z.ZodBoolean;
            microphone: z.ZodBoolean;
            micDevice: z.ZodNullable<z.ZodString>;
            enhancedEchoCancel: z.ZodBoolean;
        }, z.core.$strip>;
    }, z.core.$strip>;
    readonly 'call://detected': z.ZodObject<{
        app: z.ZodNullable<z.ZodString>;
        binary: z.ZodNullable<z.ZodString>;
        icon: z.ZodNullable<z.ZodString>;
        since: z.ZodNumber;
    }, z.core.$strip>;
    readonly 'call://ended': z.ZodObject<{
        app: z.ZodNullable<z.ZodString>;
        binary: z.ZodNullable<z.ZodString>;
    }, z.core.$strip>;
};
export type BridgeEvent = keyof typeof BRIDGE_EVENTS;
/** The shell's own events (docs/bridge.md). */
export declare const SHELL_EVENTS: {
    readonly 'deep-link://new-url': z.ZodArray<z.ZodString>;
    readonly 'download://saved': z.ZodObject<{
        name: z.ZodString;
        path: z.ZodString;
    }, z.core.$strip>;
    readonly 'download://failed': z.ZodObject<{
        name: z.ZodString;
        error: z.ZodString;
    }, z.core.$strip>;
    readonly 'upload://progress': z.ZodObject<{
        path: z.ZodString;
        sent: z.ZodNumber;
        total: z.ZodNumber;
    }, z.core.$strip>;
};
