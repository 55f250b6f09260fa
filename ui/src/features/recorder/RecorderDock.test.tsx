import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { createRef } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type Answer } from '../../test/fakeShell';
import { RecorderDock, type RecorderHandle } from './RecorderDock';
import { badgeCut, formatElapsed, micLabel } from './recorderText';

const INPUTS = '{"devices":[{"id":"mic-a","name":"Built-in Microphone"},{"id":"bt","name":"Headset"}],"default":"mic-a"}';
const OUTPUTS = '{"devices":[{"id":"spk-a","name":"Speakers"},{"id":"spk-b","name":"HDMI"}],"default":"spk-a"}';

function shell(extra: Record<string, Answer> = {}) {
  return installFakeShell({
    list_input_devices: () => INPUTS,
    list_output_devices: () => OUTPUTS,
    screen_recording_allowed: () => true,
    start_capture: () => '/tmp/lumra-1.wav',
    set_output_device: () => null,
    ...extra,
  });
}

afterEach(() => vi.useRealTimers());

describe('recorder texts', () => {
  it.each([
    [0, '00:00'],
    [75, '01:15'],
    [599, '09:59'],
    [6000, '100:00'],
  ])('formatElapsed(%i) is %s', (s, text) => expect(formatElapsed(s)).toBe(text));

  it.each([
    ['', 'Automatic mic'],
    ['mic-a', 'Built-in Microphone'],
    ['gone', 'Selected mic'],
  ])('micLabel(%j) is %s', (choice, text) => {
    expect(micLabel(choice, [{ id: 'mic-a', name: 'Built-in Microphone' }])).toBe(text);
  });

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
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const user = userEvent.setup();
    render(<RecorderDock go={go} upload={upload} />);
    const dock = screen.getByRole('region', { name: 'Recorder' });
    expect(await within(dock).findByRole('button', { name: 'Selected mic' })).toBeInTheDocument();

    await user.click(within(dock).getByRole('button', { name: 'Record' }));
    expect(fake.invoke).toHaveBeenCalledWith('start_capture', { sources: { system: true, microphone: true, micDevice: 'gone' } });
    expect(within(dock).getByRole('status')).toHaveTextContent('Recording…');
    await act(async () => undefined); // lets the timer's effect run before the clock moves
    act(() => vi.advanceTimersByTime(75_000));
    expect(dock).toHaveTextContent('01:15 · Selected mic');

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

  it('with a single speaker there is no selector', async () => {
    shell({ list_output_devices: () => '{"devices":[{"id":"only","name":"Speakers"}],"default":"only"}' });
    const user = userEvent.setup();
    render(<RecorderDock go={vi.fn()} />);
    await user.click(await screen.findByTitle('Audio devices'));
    expect(screen.queryByRole('combobox', { name: 'Speaker (output)' })).toBeNull();
    expect(screen.getByRole('textbox', { name: 'Speaker (output)' })).toHaveValue('Speakers');
  });
});
