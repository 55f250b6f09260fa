import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Profiler } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { RecorderDock, shell } from './recorderTesting';

// The dock and the header while a recording runs, driven by the events and answers of a fake shell.

const PATH = '/r/lumra-1.wav';
const T0 = 1_700_000_000_000;

const status = (over: Record<string, unknown> = {}) => ({
  path: PATH,
  startedAt: T0,
  sources: { system: true, microphone: true, micDevice: null },
  paused: false,
  pausedMs: 0,
  micName: null,
  startedBy: 'user',
  ...over,
});

afterEach(() => vi.useRealTimers());

/** A dock showing a recording already running (as after a reload), with the header's controls. */
async function recordingDock(answers: Parameters<typeof shell>[0] = {}, props: Partial<Parameters<typeof RecorderDock>[0]> = {}) {
  const fake = shell({ capture_status: () => status(), list_pending_recordings: () => [], pause_capture: () => null, resume_capture: () => null, ...answers });
  const go = vi.fn();
  render(<RecorderDock go={go} header {...props} />);
  const dock = screen.getByRole('region', { name: 'Recorder' });
  expect(await within(dock).findByRole('status')).toHaveTextContent(/Recording…|Paused/);
  return { fake, go, dock, emit: (event: string, payload: unknown) => act(() => fake.emit(event, payload)) };
}

describe('live levels', () => {
  it('each source has its meter; a reading draws it, and a stalled source falls silent', async () => {
    const { dock, emit } = await recordingDock();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const mic = within(dock).getByRole('meter', { name: 'Microphone level' });
    const system = within(dock).getByRole('meter', { name: 'Computer level' });
    expect(mic).toHaveAttribute('aria-valuetext', 'silent');

    emit('capture://level', { source: 'mic', peak: -12.1, rms: -30.4 });
    emit('capture://level', { source: 'system', peak: -100, rms: -100 });
    emit('capture://level', { source: 'nowhere', peak: -3 });
    expect(mic).toHaveAttribute('aria-valuenow', '-12');
    expect(mic).toHaveAttribute('aria-valuetext', '-12 dB');
    expect(mic.style.getPropertyValue('--meter-fill')).toBe('0.798');
    expect(system).toHaveAttribute('aria-valuetext', 'silent');
    act(() => vi.advanceTimersByTime(1000));
    expect(mic).toHaveAttribute('aria-valuetext', 'silent');
  });

  it('draws no render of the dock for a reading', async () => {
    const fake = shell({ capture_status: () => status(), list_pending_recordings: () => [] });
    const renders = vi.fn();
    render(
      <Profiler id="dock" onRender={renders}>
        <RecorderDock go={vi.fn()} />
      </Profiler>,
    );
    expect(await screen.findByRole('meter', { name: 'Microphone level' })).toBeInTheDocument();
    renders.mockClear();
    act(() => {
      for (let i = 0; i < 10; i += 1) fake.emit('capture://level', { source: 'mic', peak: -20 + i, rms: -30 });
    });
    expect(renders).not.toHaveBeenCalled();
    expect(screen.getByRole('meter', { name: 'Microphone level' })).toHaveAttribute('aria-valuenow', '-11');
  });
});

describe('warnings while recording', () => {
  it.each([
    [{ code: 'silent', source: 'system', message: '[WARN] silent system: no sound for 30 s', device: null }, 'No sound from the computer for 30 s — is the call playing through another output?'],
    [{ code: 'silent', source: 'mic', message: '[WARN] silent mic: no sound for 30 s', device: null }, 'The microphone is silent — is it muted?'],
    [
      { code: 'fallback', source: 'mic', message: '[WARN] fallback mic: …', device: { id: 'alsa_input.usb', name: 'USB Headset' } },
      'Recording from USB Headset: the chosen microphone was disconnected',
    ],
    [{ code: 'disk-low', source: null, message: '[WARN] disk low: …', device: null, minutesLeft: 25 }, 'Space for about 25 more minutes of recording on this computer.'],
  ])('%j reads “%s”', async (payload, text) => {
    const { dock, emit } = await recordingDock();
    emit('capture://warning', payload);
    expect(within(dock).getByRole('list', { name: 'Recording warnings' })).toHaveTextContent(text);
  });

  it('a silent microphone warning goes when the sound is back; lines the dock cannot word are not shown', async () => {
    const { dock, emit } = await recordingDock();
    emit('capture://warning', { code: 'silent', source: 'mic', message: '', device: null });
    emit('capture://warning', { code: 'other', source: null, message: '[WARN] sound server lost', device: null });
    expect(within(dock).getAllByRole('listitem')).toHaveLength(1);
    emit('capture://warning', { code: 'sound', source: 'mic', message: '', device: null });
    expect(within(dock).queryByRole('listitem')).toBeNull();
  });

  it('after a microphone fallback the dock names the microphone that records', async () => {
    const { dock, emit } = await recordingDock({ capture_status: () => status({ sources: { system: true, microphone: true, micDevice: 'bt' } }) });
    expect(dock).toHaveTextContent('Headset');
    emit('capture://warning', { code: 'fallback', source: 'mic', message: '', device: { id: 'mic-a', name: 'Built-in Microphone' } });
    expect(within(dock).getByText(/Built-in Microphone$/)).toBeInTheDocument();
  });
});

describe('naming the microphone that records', () => {
  it('shows the automatic choice until the backend says which microphone records, then that one', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let micName: string | null = null;
    const { dock } = await recordingDock({ capture_status: () => status({ micName }) });
    expect(dock).toHaveTextContent('· Automatic mic');
    micName = 'Built-in Audio Analog Stereo';
    await act(async () => vi.advanceTimersByTime(5000));
    expect(dock).toHaveTextContent('· Built-in Audio Analog Stereo');
    expect(dock).not.toHaveTextContent('Selected mic');
  });
});

describe('pause and resume', () => {
  it('the dock pauses and resumes through the backend; the clock leaves the pause out, in the dock, the header and the title', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(T0 + 61_000);
    // The backend's side: paused time so far, the current pause included.
    let pausedSince: number | null = null;
    let pausedMs = 0;
    const { fake, dock } = await recordingDock({
      capture_status: () => status({ paused: pausedSince !== null, pausedMs: pausedMs + (pausedSince === null ? 0 : Date.now() - pausedSince) }),
      pause_capture: () => void (pausedSince = Date.now()),
      resume_capture: () => {
        pausedMs += Date.now() - pausedSince!;
        pausedSince = null;
      },
    });
    const user = userEvent.setup({ advanceTimers: (ms) => vi.advanceTimersByTime(ms) });
    const banner = screen.getByRole('banner');
    expect(dock).toHaveTextContent('01:01');
    expect(within(banner).getByRole('button', { name: 'Stop recording' })).toHaveTextContent('Stop01:01');
    expect(document.title).toBe('● Recording 01:01 — Lumra');

    await user.click(within(dock).getByRole('button', { name: 'Pause' }));
    expect(fake.invoke).toHaveBeenCalledWith('pause_capture');
    expect(within(dock).getByRole('status')).toHaveTextContent('Paused');
    act(() => vi.advanceTimersByTime(30_000));
    expect(dock).toHaveTextContent('01:01');
    expect(document.title).toBe('❚❚ Paused 01:01 — Lumra');
    expect(within(banner).getByRole('button', { name: 'Resume recording' })).toBeInTheDocument();

    await user.click(within(banner).getByRole('button', { name: 'Resume recording' }));
    expect(fake.invoke).toHaveBeenCalledWith('resume_capture');
    act(() => vi.advanceTimersByTime(2_000));
    expect(within(dock).getByRole('status')).toHaveTextContent('Recording…');
    expect(dock).toHaveTextContent('01:03');
    expect(document.title).toBe('● Recording 01:03 — Lumra');
  });

  it('follows a pause made from the desktop (the notification, the status icon)', async () => {
    const { dock, emit } = await recordingDock();
    emit('capture://state', { state: 'paused', path: PATH, pausedMs: 0 });
    expect(within(dock).getByRole('status')).toHaveTextContent('Paused');
    expect(within(dock).getByRole('button', { name: 'Resume' })).toBeInTheDocument();
    emit('capture://state', { state: 'recording', path: PATH, pausedMs: 4000 });
    expect(within(dock).getByRole('status')).toHaveTextContent('Recording…');
  });

  it('a recording found paused after a reload shows paused with the time it had', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    vi.setSystemTime(T0 + 300_000);
    const { dock } = await recordingDock({ capture_status: () => status({ paused: true, pausedMs: 120_000 }) });
    expect(within(dock).getByRole('status')).toHaveTextContent('Paused');
    expect(dock).toHaveTextContent('03:00');
  });

  it('a pause the backend refuses says why and keeps recording', async () => {
    const { dock } = await recordingDock({
      pause_capture: () => {
        throw 'Not recording';
      },
    });
    await userEvent.setup().click(within(dock).getByRole('button', { name: 'Pause' }));
    expect(await within(dock).findByText('Not recording')).toBeInTheDocument();
    expect(within(dock).getByRole('status')).toHaveTextContent('Recording…');
  });
});

describe('a recording that ends without the dock’s Stop', () => {
  it('stopped from the desktop: the dock follows and uploads what was written', async () => {
    const uploadPending = vi.fn(async () => 'mtg_9');
    const { go, dock, emit } = await recordingDock({}, { uploadPending });
    emit('capture://state', { state: 'stopping', path: PATH, pausedMs: 0 });
    expect(within(dock).getByRole('status')).toHaveTextContent('Uploading…');
    await act(async () => emit('capture://ended', { path: PATH, how: 'finished', message: '' }));
    expect(uploadPending).toHaveBeenCalledWith(PATH, expect.any(Function), expect.any(Function));
    expect(go).toHaveBeenCalledWith('vault', { meeting: 'mtg_9' });
    expect(within(dock).getByRole('button', { name: 'Record' })).toBeInTheDocument();
  });

  it('a capture tool that died is stopped as the dock’s Stop would, and the dock says what happened', async () => {
    const upload = vi.fn(async () => 'mtg_5');
    const uploadPending = vi.fn(async () => 'mtg_9');
    const { go, dock, emit } = await recordingDock({}, { upload, uploadPending });
    const sentence = 'The recording stopped unexpectedly: the capture tool was killed. What was recorded up to then has been kept.';
    await act(async () => emit('capture://ended', { path: PATH, how: 'died', message: sentence }));
    expect(upload).toHaveBeenCalledTimes(1);
    expect(uploadPending).not.toHaveBeenCalled();
    expect(go).toHaveBeenCalledWith('vault', { meeting: 'mtg_5' });
    expect(within(dock).getByTitle(sentence)).toHaveRole('status');
  });

  it('ended with nothing usable: the dock says so and uploads nothing', async () => {
    const uploadPending = vi.fn(async () => 'mtg_9');
    const upload = vi.fn(async () => 'mtg_8');
    const { dock, emit } = await recordingDock({}, { uploadPending, upload });
    const sentence = 'The recording failed: no source delivered any audio.';
    emit('capture://ended', { path: PATH, how: 'failed', message: sentence });
    expect(within(dock).getByTitle(sentence)).toBeInTheDocument();
    expect(uploadPending).not.toHaveBeenCalled();
    expect(upload).not.toHaveBeenCalled();
  });

  it('an end this page asked for is its own Stop’s to upload, once', async () => {
    let finish: (id: string) => void = () => undefined;
    const upload = vi.fn(() => new Promise<string>((resolve) => (finish = resolve)));
    const uploadPending = vi.fn(async () => 'mtg_9');
    const { dock, emit, go } = await recordingDock({}, { upload, uploadPending });
    await userEvent.setup().click(within(dock).getByRole('button', { name: 'Stop' }));
    emit('capture://state', { state: 'stopping', path: PATH, pausedMs: 0 });
    emit('capture://ended', { path: PATH, how: 'finished', message: '' });
    await act(async () => finish('mtg_1'));
    expect(uploadPending).not.toHaveBeenCalled();
    expect(go).toHaveBeenCalledTimes(1);
    expect(go).toHaveBeenCalledWith('vault', { meeting: 'mtg_1' });
  });

  it('a recording started from the desktop shows up in the dock', async () => {
    let running: ReturnType<typeof status> | null = null;
    const fake = shell({ capture_status: () => running, list_pending_recordings: () => [] });
    render(<RecorderDock go={vi.fn()} header />);
    expect(await within(screen.getByRole('region', { name: 'Recorder' })).findByRole('button', { name: 'Record' })).toBeInTheDocument();
    running = status({ startedBy: 'call', startedAt: Date.now() });
    await act(async () => fake.emit('capture://state', { state: 'recording', path: PATH, pausedMs: 0 }));
    expect(await screen.findByRole('status')).toHaveTextContent('Recording…');
    expect(within(screen.getByRole('banner')).getByRole('button', { name: 'Stop recording' })).toBeInTheDocument();
  });
});
