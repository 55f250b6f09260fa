import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { forgetMeeting, meetingFor, rememberMeeting } from './pendingMeetings';
import { badgeCut, formatElapsed, micLabel, pendingTitle, recordingSize } from './recorderText';
import { RecorderDock, shell } from './recorderTesting';
import type { Recorder } from './useRecorderController';

type RecorderHandle = Recorder;

afterEach(() => vi.useRealTimers());

describe('recorder texts', () => {
  it.each([
    [0, '00:00'],
    [75, '01:15'],
    [599, '09:59'],
    [6000, '100:00'],
  ])('formatElapsed(%i) is %s', (s, text) => expect(formatElapsed(s)).toBe(text));

  const LISTED = [{ id: 'mic-a', name: 'Built-in Microphone' }];
  it.each([
    ['automatic', '', LISTED, null, 'Automatic mic'],
    ['a listed choice', 'mic-a', LISTED, null, 'Built-in Microphone'],
    // The capture tool records from the default one then: "Selected mic" would name neither.
    ['a choice no longer listed', 'gone', LISTED, null, 'Chosen mic not found'],
    ['a choice while the devices are being listed', 'mic-a', null, null, 'Finding microphones…'],
    ['what the capture tool says records', 'gone', LISTED, 'USB Headset', 'USB Headset'],
    ['what records, for the automatic choice', '', null, 'Built-in Microphone', 'Built-in Microphone'],
  ])('micLabel names %s', (_label, choice, inputs, recording, text) => {
    expect(micLabel(choice, inputs, recording)).toBe(text);
  });

  it.each([
    [1, '1 recording not uploaded'],
    [2, '2 recordings not uploaded'],
  ])('pendingTitle(%i) is %s', (count, text) => expect(pendingTitle(count)).toBe(text));

  it.each([
    [0, '1 KB'],
    [820_400, '820 KB'],
    [12_400_000, '12.4 MB'],
    [1_036_800_000, '1.0 GB'],
  ])('recordingSize(%i) is %s', (bytes, text) => expect(recordingSize(bytes)).toBe(text));

  it('cuts the error badge to 40 characters', () => {
    expect(badgeCut('x'.repeat(41))).toHaveLength(40);
    expect(badgeCut('short')).toBe('short');
  });
});

describe('RecorderDock', () => {
  it('renders nothing in a browser, and its start goes to the vault', () => {
    const go = vi.fn();
    const ref = createRef<RecorderHandle>();
    const { container } = render(<RecorderDock go={go} ref={ref} />);
    expect(container).toBeEmptyDOMElement();
    act(() => ref.current!.start());
    expect(go).toHaveBeenCalledWith('vault');
  });

  it('records with the stored microphone, counts, then uploads and opens the meeting', async () => {
    window.localStorage.setItem('lumra_mic_device', 'gone');
    const fake = shell();
    let finishUpload: (id: string) => void = () => undefined;
    const upload = vi.fn(
      (onUploading: () => void) =>
        new Promise<string>((resolve) => {
          finishUpload = (id) => {
            onUploading();
            resolve(id);
          };
        }),
    );
    const go = vi.fn();
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    const user = userEvent.setup();
    render(<RecorderDock go={go} upload={upload} />);
    const dock = screen.getByRole('region', { name: 'Recorder' });
    expect(await within(dock).findByRole('button', { name: 'Chosen mic not found' })).toBeInTheDocument();

    await user.click(within(dock).getByRole('button', { name: 'Record' }));
    expect(fake.invoke).toHaveBeenCalledWith('start_capture', { sources: { system: true, microphone: true, micDevice: 'gone' } });
    expect(within(dock).getByRole('status')).toHaveTextContent('Recording…');
    await act(async () => undefined); // lets the timer's effect run before the clock moves
    act(() => vi.advanceTimersByTime(75_000));
    expect(dock).toHaveTextContent('01:15 · Chosen mic not found');

    await user.click(within(dock).getByRole('button', { name: 'Stop' }));
    expect(within(dock).getByRole('status')).toHaveTextContent('Uploading…');
    expect(dock).toHaveTextContent('This can take a moment');
    expect(within(dock).getByText('Working')).toBeInTheDocument();
    await act(async () => finishUpload('mtg_1'));
    expect(go).toHaveBeenCalledWith('vault', { meeting: 'mtg_1' });
    expect(within(dock).getByRole('button', { name: 'Record' })).toBeInTheDocument();
  });

  it('a start while busy does nothing', async () => {
    const fake = shell();
    const ref = createRef<RecorderHandle>();
    const user = userEvent.setup();
    render(<RecorderDock go={vi.fn()} ref={ref} upload={() => new Promise(() => undefined)} />);
    await user.click(await screen.findByRole('button', { name: 'Record' }));
    await user.click(screen.getByRole('button', { name: 'Stop' }));
    expect(screen.getByRole('status')).toHaveTextContent('Uploading…');
    await act(async () => ref.current!.start());
    expect(fake.invoke.mock.calls.filter(([cmd]) => cmd === 'start_capture')).toHaveLength(1);
  });

  it('a second press while the start is on its way starts nothing and shows no error', async () => {
    let started: (path: string) => void = () => undefined;
    const fake = shell({ start_capture: () => new Promise((resolve) => (started = resolve)) });
    const ref = createRef<RecorderHandle>();
    const user = userEvent.setup();
    render(<RecorderDock go={vi.fn()} ref={ref} />);
    await user.click(await screen.findByRole('button', { name: 'Record' }));
    await act(async () => ref.current!.start());
    await user.click(screen.getByRole('button', { name: 'Record' }));
    await act(async () => started('/tmp/lumra-1.wav'));
    expect(fake.invoke.mock.calls.filter(([cmd]) => cmd === 'start_capture')).toHaveLength(1);
    expect(screen.getByRole('status')).toHaveTextContent('Recording…');
    expect(screen.queryByText('Already recording')).not.toBeInTheDocument();
  });

  it('shows how much of the recording has been uploaded', async () => {
    shell();
    let report: (percent: number) => void = () => undefined;
    const upload = (onUploading: () => void, onProgress: (percent: number) => void) => {
      onUploading();
      report = onProgress;
      return new Promise<string>(() => undefined);
    };
    const user = userEvent.setup();
    render(<RecorderDock go={vi.fn()} upload={upload} />);
    await user.click(await screen.findByRole('button', { name: 'Record' }));
    await user.click(screen.getByRole('button', { name: 'Stop' }));
    const dock = screen.getByRole('region', { name: 'Recorder' });
    expect(dock).toHaveTextContent('This can take a moment');
    act(() => report(42));
    expect(dock).toHaveTextContent('42% uploaded');
    act(() => report(100));
    expect(dock).toHaveTextContent('This can take a moment');
  });

  it.each([
    ['the backend’s own text', 'Already recording', 'Already recording'],
    ['the default text for an empty refusal', '', 'Could not start capture.'],
  ])('a backend refusal shows %s', async (_label, refusal, shown) => {
    shell({
      start_capture: () => {
        throw refusal;
      },
    });
    const user = userEvent.setup();
    render(<RecorderDock go={vi.fn()} />);
    await user.click(await screen.findByRole('button', { name: 'Record' }));
    expect(await screen.findByText(shown)).toHaveAttribute('title', shown);
  });

  it('a long upload error is cut in the badge', async () => {
    const user = userEvent.setup();

    shell();
    const long = 'Vercel Blob: Access denied, please provide a valid token for this resource.';
    render(<RecorderDock go={vi.fn()} upload={async () => Promise.reject(new Error(long))} />);
    await user.click(await screen.findByRole('button', { name: 'Record' }));
    await user.click(screen.getByRole('button', { name: 'Stop' }));
    const badge = await screen.findByTitle(long);
    expect(badge).toHaveTextContent(long.slice(0, 40), { normalizeWhitespace: false });
    expect(badge.textContent).toHaveLength(40);
  });

  it('a missing permission shows the notice and starts nothing', async () => {
    const fake = shell({ screen_recording_allowed: () => false });
    const user = userEvent.setup();
    render(<RecorderDock go={vi.fn()} />);
    await user.click(await screen.findByRole('button', { name: 'Record' }));
    expect(screen.getByRole('heading', { name: 'Screen Recording permission needed' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Record' })).toBeNull();
    expect(fake.invoke).not.toHaveBeenCalledWith('start_capture', expect.anything());
    await user.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.getByRole('button', { name: 'Record' })).toBeInTheDocument();
  });

  it('the device panel stores the microphone and switches the speaker', async () => {
    const fake = shell();
    const user = userEvent.setup();
    render(<RecorderDock go={vi.fn()} />);
    await user.click(await screen.findByTitle('Audio devices'));
    expect(screen.getByRole('heading', { name: 'Audio devices' })).toBeInTheDocument();
    await user.selectOptions(screen.getByRole('combobox', { name: 'Microphone (input)' }), 'bt');
    expect(window.localStorage.getItem('lumra_mic_device')).toBe('bt');
    await user.selectOptions(screen.getByRole('combobox', { name: 'Speaker (output)' }), 'spk-b');
    expect(fake.invoke).toHaveBeenCalledWith('set_output_device', { uid: 'spk-b' });
    await user.selectOptions(screen.getByRole('combobox', { name: 'Microphone (input)' }), '');
    expect(window.localStorage.getItem('lumra_mic_device')).toBeNull();
    expect(screen.getByTitle('Audio devices')).toHaveTextContent('Automatic mic');
  });

  it('the enhanced echo removal switch is remembered and sent with the sources', async () => {
    const fake = shell();
    const user = userEvent.setup();
    const first = render(<RecorderDock go={vi.fn()} />);
    await user.click(await screen.findByTitle('Audio devices'));
    const toggle = screen.getByRole('switch', { name: 'Enhanced echo removal' });
    expect(toggle).not.toBeChecked();
    await user.click(toggle);
    expect(window.localStorage.getItem('lumra_enhanced_echo')).toBe('1');
    await user.click(screen.getByRole('button', { name: 'Record' }));
    expect(fake.invoke).toHaveBeenCalledWith('start_capture', {
      sources: { system: true, microphone: true, micDevice: null, enhancedEchoCancel: true },
    });
    first.unmount();

    render(<RecorderDock go={vi.fn()} />);
    await user.click(await screen.findByTitle('Audio devices'));
    await user.click(screen.getByRole('switch', { name: 'Enhanced echo removal' }));
    expect(window.localStorage.getItem('lumra_enhanced_echo')).toBeNull();
  });

  it('the choice is also the desktop app’s setting, which wins when the dock loads', async () => {
    window.localStorage.setItem('lumra_mic_device', 'mic-a');
    const fake = shell({
      get_app_settings: () => ({ recordSources: { system: true, microphone: true, micDevice: 'bt', enhancedEchoCancel: true } }),
      set_app_settings: (args) => args!.settings,
    });
    const user = userEvent.setup();
    render(<RecorderDock go={vi.fn()} />);
    expect(await screen.findByRole('button', { name: 'Headset' })).toBeInTheDocument();
    expect(window.localStorage.getItem('lumra_mic_device')).toBe('bt');
    await user.click(screen.getByTitle('Audio devices'));
    expect(screen.getByRole('switch', { name: 'Enhanced echo removal' })).toBeChecked();
    await user.selectOptions(screen.getByRole('combobox', { name: 'Microphone (input)' }), '');
    expect(fake.invoke).toHaveBeenLastCalledWith('set_app_settings', {
      settings: { recordSources: { system: true, microphone: true, micDevice: null, enhancedEchoCancel: true } },
    });
  });

  it('a choice made before the desktop app kept one moves into its settings', async () => {
    window.localStorage.setItem('lumra_mic_device', 'bt');
    const fake = shell({ get_app_settings: () => ({}), set_app_settings: (args) => args!.settings });
    render(<RecorderDock go={vi.fn()} />);
    expect(await screen.findByRole('button', { name: 'Headset' })).toBeInTheDocument();
    await waitFor(() =>
      expect(fake.invoke).toHaveBeenCalledWith('set_app_settings', {
        settings: { recordSources: { system: true, microphone: true, micDevice: 'bt', enhancedEchoCancel: false } },
      }),
    );
  });

  it('with a single speaker there is no selector', async () => {
    shell({ list_output_devices: () => '{"devices":[{"id":"only","name":"Speakers"}],"default":"only"}' });
    const user = userEvent.setup();
    render(<RecorderDock go={vi.fn()} />);
    await user.click(await screen.findByTitle('Audio devices'));
    expect(screen.queryByRole('combobox', { name: 'Speaker (output)' })).toBeNull();
    expect(screen.getByRole('textbox', { name: 'Speaker (output)' })).toHaveValue('Speakers');
  });
});

describe('the meeting an unfinished upload created', () => {
  it('is kept per recording until forgotten, and unreadable storage counts as none', () => {
    rememberMeeting('/r/lumra-1.wav', 'mtg_1');
    rememberMeeting('/r/lumra-2.wav', 'mtg_2');
    expect(meetingFor('/r/lumra-1.wav')).toBe('mtg_1');
    forgetMeeting('/r/lumra-1.wav');
    expect(meetingFor('/r/lumra-1.wav')).toBeNull();
    expect(meetingFor('/r/lumra-2.wav')).toBe('mtg_2');
    forgetMeeting('/r/lumra-2.wav');
    expect(window.localStorage.getItem('lumra_pending_meetings')).toBeNull();
    for (const stored of ['not json', '[1]', '{"/r/lumra-3.wav":7}']) {
      window.localStorage.setItem('lumra_pending_meetings', stored);
      expect(meetingFor('/r/lumra-3.wav')).toBeNull();
    }
  });
});

describe('RecorderDock and a capture it did not start', () => {
  const running = (startedAt: number) => ({
    path: '/r/lumra-5.wav',
    startedAt,
    sources: { system: true, microphone: true, micDevice: 'bt', enhancedEchoCancel: false },
  });

  it('shows a capture already running with its true elapsed time, and Stop uploads it', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(1_700_000_200_000);
    const fake = shell({ capture_status: () => running(1_700_000_000_000) });
    const upload = vi.fn(() => new Promise<string>(() => undefined));
    const user = userEvent.setup();
    const ref = createRef<RecorderHandle>();
    render(<RecorderDock go={vi.fn()} ref={ref} upload={upload} />);
    const dock = screen.getByRole('region', { name: 'Recorder' });
    expect(await within(dock).findByRole('status')).toHaveTextContent('Recording…');
    expect(dock).toHaveTextContent('03:20 · Headset');
    act(() => vi.advanceTimersByTime(2_000));
    expect(dock).toHaveTextContent('03:22');

    // Record (the header's too) does not try to start a second capture.
    await act(async () => ref.current!.start());
    expect(fake.invoke).not.toHaveBeenCalledWith('start_capture', expect.anything());
    await user.click(within(dock).getByRole('button', { name: 'Stop' }));
    expect(upload).toHaveBeenCalledTimes(1);
    expect(within(dock).getByRole('status')).toHaveTextContent('Uploading…');
  });

  it('a Record pressed before the backend has answered waits for it and starts nothing', async () => {
    let answer: (status: unknown) => void = () => undefined;
    const fake = shell({ capture_status: () => new Promise((resolve) => (answer = resolve)) });
    const ref = createRef<RecorderHandle>();
    render(<RecorderDock go={vi.fn()} ref={ref} />);
    act(() => ref.current!.start());
    await act(async () => answer(running(Date.now())));
    expect(fake.invoke).not.toHaveBeenCalledWith('start_capture', expect.anything());
    expect(screen.getByRole('status')).toHaveTextContent('Recording…');
  });

  it('a capture tool that ended by itself is stopped as if Stop was pressed', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let alive = true;
    shell({ capture_status: () => (alive ? running(Date.now()) : null) });
    const upload = vi.fn(async () => Promise.reject('lumra-capture [FAIL] the sound server went away'));
    render(<RecorderDock go={vi.fn()} upload={upload} />);
    expect(await screen.findByRole('status')).toHaveTextContent('Recording…');
    await act(async () => vi.advanceTimersByTime(5_000));
    expect(upload).not.toHaveBeenCalled();
    alive = false;
    await act(async () => vi.advanceTimersByTime(5_000));
    expect(upload).toHaveBeenCalledTimes(1);
    expect(await screen.findByTitle('lumra-capture [FAIL] the sound server went away')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Record' })).toBeInTheDocument();
  });

  it('a shell that cannot tell leaves the dock idle', async () => {
    shell(); // answers no capture_status and no list_pending_recordings
    render(<RecorderDock go={vi.fn()} />);
    expect(await screen.findByRole('button', { name: 'Record' })).toBeInTheDocument();
    expect(screen.queryByText(/not uploaded/)).toBeNull();
  });
});

describe('RecorderDock pending recordings', () => {
  const OLDER = { path: '/r/lumra-1700000000000.wav', startedAt: 1_700_000_000_000, bytes: 12_400_000, recovered: true };
  const NEWER = { path: '/r/lumra-1700000900000.wav', startedAt: 1_700_000_900_000, bytes: 820_400, recovered: false };

  function pendingShell(list: Array<typeof OLDER>) {
    let kept = [...list];
    const fake = shell({
      capture_status: () => null,
      list_pending_recordings: () => kept,
      discard_recording: (args) => {
        kept = kept.filter((r) => r.path !== args!.path);
        return null;
      },
    });
    return { fake, drop: (path: string) => (kept = kept.filter((r) => r.path !== path)) };
  }

  const rowOf = (startedAt: number) =>
    screen.getByRole('listitem', {
      name: `Recording of ${new Date(startedAt).toLocaleString(undefined, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' })}`,
    });

  it('lists them; a failed upload keeps the recording, a successful one opens the meeting and refreshes the list', async () => {
    const { fake, drop } = pendingShell([NEWER, OLDER]);
    const go = vi.fn();
    const attempts: Array<(outcome: string | Error) => void> = [];
    const uploadPending = vi.fn(
      (_path: string, onUploading: () => void) =>
        new Promise<string>((resolve, reject) => {
          onUploading();
          attempts.push((outcome) => (outcome instanceof Error ? reject(outcome) : resolve(outcome)));
        }),
    );
    const user = userEvent.setup();
    render(<RecorderDock go={go} uploadPending={uploadPending} />);
    const group = await screen.findByRole('group', { name: '2 recordings not uploaded' });
    expect(within(group).getAllByRole('listitem')).toHaveLength(2);
    expect(rowOf(OLDER.startedAt)).toHaveTextContent('12.4 MBRecovered');
    expect(rowOf(NEWER.startedAt)).toHaveTextContent('820 KB');

    await user.click(within(rowOf(OLDER.startedAt)).getByRole('button', { name: 'Upload' }));
    expect(uploadPending).toHaveBeenLastCalledWith(OLDER.path, expect.any(Function), expect.any(Function));
    expect(screen.getByRole('status')).toHaveTextContent('Summarizing…');
    expect(screen.queryByRole('group', { name: /not uploaded/ })).toBeNull();
    await act(async () => attempts[0]!(new Error('Processing failed (500)')));
    expect(screen.getByTitle('Processing failed (500)')).toBeInTheDocument();
    expect(await screen.findByRole('group', { name: '2 recordings not uploaded' })).toBeInTheDocument();
    expect(go).not.toHaveBeenCalled();

    await user.click(within(rowOf(OLDER.startedAt)).getByRole('button', { name: 'Upload' }));
    drop(OLDER.path); // the upload discards the files once the service has them
    await act(async () => attempts[1]!('mtg_7'));
    expect(go).toHaveBeenCalledWith('vault', { meeting: 'mtg_7' });
    expect(await screen.findByRole('group', { name: '1 recording not uploaded' })).toBeInTheDocument();
    expect(screen.queryByTitle('Processing failed (500)')).toBeNull();
    expect(fake.invoke.mock.calls.filter(([cmd]) => cmd === 'list_pending_recordings').length).toBeGreaterThanOrEqual(3);
  });

  it('Discard asks first; cancelling keeps the recording, confirming deletes it and forgets its meeting', async () => {
    const { fake } = pendingShell([OLDER]);
    rememberMeeting(OLDER.path, 'mtg_3');
    const user = userEvent.setup();
    render(<RecorderDock go={vi.fn()} />);
    await user.click(await within(await screen.findByRole('group', { name: '1 recording not uploaded' })).findByRole('button', { name: 'Discard' }));
    const dialog = screen.getByRole('dialog', { name: 'Discard this recording?' });
    expect(dialog).toHaveTextContent('cannot be brought back');
    await user.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(fake.invoke).not.toHaveBeenCalledWith('discard_recording', expect.anything());
    expect(meetingFor(OLDER.path)).toBe('mtg_3');

    await user.click(screen.getByRole('button', { name: 'Discard' }));
    await user.click(within(screen.getByRole('dialog', { name: 'Discard this recording?' })).getByRole('button', { name: 'Discard' }));
    expect(fake.invoke).toHaveBeenCalledWith('discard_recording', { path: OLDER.path });
    await waitFor(() => expect(screen.queryByRole('group', { name: /not uploaded/ })).toBeNull());
    expect(meetingFor(OLDER.path)).toBeNull();
  });

  it('a discard the backend refuses says why and keeps the recording listed', async () => {
    shell({
      capture_status: () => null,
      list_pending_recordings: () => [OLDER],
      discard_recording: () => {
        throw `discard ${OLDER.path}: Permission denied (os error 13)`;
      },
    });
    rememberMeeting(OLDER.path, 'mtg_3');
    const user = userEvent.setup();
    render(<RecorderDock go={vi.fn()} />);
    await user.click(await screen.findByRole('button', { name: 'Discard' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Discard' }));
    expect(await screen.findByTitle(`discard ${OLDER.path}: Permission denied (os error 13)`)).toBeInTheDocument();
    expect(screen.getByRole('group', { name: '1 recording not uploaded' })).toBeInTheDocument();
    expect(meetingFor(OLDER.path)).toBe('mtg_3');
  });
});
