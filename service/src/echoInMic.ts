import { FRAME_MS, SILENT_DB, speechThreshold } from './speech.js';

// What of a recording's microphone track its system track explains. The desktop app cancels the far end's echo
// before it uploads, but not all of it: what is left follows the system track's loudness, a little later and
// much quieter, and loudness alone would count it as the user talking. The stand-in still only measures: it
// finds how late and how loud that echo is from the two tracks' loudness (and whether the microphone's loudness
// follows the system track's at all), and counts a microphone frame as the user only where it is clearly louder
// than the echo the system track explains there or as loud as the user's voice where the far end is quiet.

/** Longest echo delay looked for. */
const MAX_DELAY_MS = 1000;
/** How long a room goes on ringing after the far end's sound. */
const TAIL_MS = 200;
/** System-track frames this far under its loudest are not the far end talking. */
const SYSTEM_ACTIVE_BELOW_PEAK_DB = 40;
/** Levels this far under the loudest count as this quiet when the tracks' loudness is compared. */
const COMPARED_RANGE_DB = 60;
/** Fewer frames than this where the far end talks tell nothing about its echo. */
const MIN_FAR_FRAMES = 50;
/**
 * The microphone's loudness follows the system track's, at the echo's delay, at least this closely (correlation)
 * and this many times more closely than at any delay 200 ms or more away, or it holds no echo worth removing.
 */
const MIN_ECHO_CORRELATION = 0.12;
const ECHO_OVER_OTHER_DELAYS = 1.5;
const OTHER_DELAYS_FRAMES = 10;
/**
 * Where the far end talks, the microphone's level over the system track's gathers in two groups when the user
 * talks too: the echo's, low, and the user's, higher. Groups whose means lie this far apart are both there;
 * closer, all of it is the echo.
 */
const TWO_GROUPS_APART_DB = 15;
/** With only the echo there, it reaches up to this fraction of the ratios. */
const ECHO_TOP_QUANTILE = 0.95;
/** A microphone frame is the user where it stands this far above the echo explained there. */
const ABOVE_ECHO_DB = 6;
/** A frame as loud as the user's voice usually is (this fraction of the frames where only the user talks) is the user. */
const USER_TYPICAL_QUANTILE = 0.5;

function quantile(sorted: number[], fraction: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor(fraction * sorted.length))]!;
}

/**
 * Sorted values cut in two where the groups' means lie farthest apart for their sizes (the split that leaves
 * the least spread within the groups).
 */
function twoGroups(sorted: number[]): { split: number; lowerMean: number; upperMean: number } {
  const total = sorted.reduce((sum, v) => sum + v, 0);
  let below = 0;
  let best = { split: sorted[sorted.length - 1]!, lowerMean: total / sorted.length, upperMean: total / sorted.length };
  let bestScore = -1;
  for (let k = 1; k < sorted.length; k += 1) {
    below += sorted[k - 1]!;
    const lowerMean = below / k;
    const upperMean = (total - below) / (sorted.length - k);
    const score = k * (sorted.length - k) * (upperMean - lowerMean) ** 2;
    if (score > bestScore) {
      bestScore = score;
      best = { split: (sorted[k - 1]! + sorted[k]!) / 2, lowerMean, upperMean };
    }
  }
  return best;
}

/** How late (in frames) the microphone's loudness follows the system track's; null when it does not. */
function echoLag(mic: number[], system: number[], active: boolean[], floor: number): number | null {
  const maxLag = Math.round(MAX_DELAY_MS / FRAME_MS);
  const scores: number[] = [];
  for (let lag = 0; lag <= maxLag; lag += 1) {
    let n = 0;
    let sx = 0;
    let sy = 0;
    let sxx = 0;
    let syy = 0;
    let sxy = 0;
    for (let t = lag; t < mic.length; t += 1) {
      if (!active[t - lag]) continue;
      const x = Math.max(floor, system[t - lag]!);
      const y = Math.max(floor, mic[t]!);
      n += 1;
      sx += x;
      sy += y;
      sxx += x * x;
      syy += y * y;
      sxy += x * y;
    }
    if (n < MIN_FAR_FRAMES) break;
    const spread = Math.sqrt((sxx - (sx * sx) / n) * (syy - (sy * sy) / n));
    scores.push(spread > 0 ? (sxy - (sx * sy) / n) / spread : 0);
  }
  if (scores.length === 0) return null;
  const best = scores.indexOf(Math.max(...scores));
  const elsewhere = Math.max(0, ...scores.filter((_, lag) => Math.abs(lag - best) >= OTHER_DELAYS_FRAMES).map(Math.abs));
  return scores[best]! >= MIN_ECHO_CORRELATION && scores[best]! >= ECHO_OVER_OTHER_DELAYS * elsewhere ? best : null;
}

/**
 * The microphone's frame levels (dB) with the frames that the echo of the system track explains set to silence;
 * the levels as they were when the far end hardly talks or the microphone holds no echo of it.
 */
export function withoutEcho(mic: number[], system: number[]): number[] {
  const frames = Math.min(mic.length, system.length);
  if (frames === 0) return mic;
  let loudest = SILENT_DB;
  for (let t = 0; t < frames; t += 1) loudest = Math.max(loudest, system[t]!);
  const active = system.slice(0, frames).map((level) => level > loudest - SYSTEM_ACTIVE_BELOW_PEAK_DB);
  if (active.filter(Boolean).length < MIN_FAR_FRAMES) return mic;
  const lag = echoLag(mic.slice(0, frames), system, active, loudest - COMPARED_RANGE_DB);
  if (lag === null) return mic;
  // The far end's loudest sound that can still be heard in each microphone frame: from one frame before the
  // echo's delay to the end of the room's ringing.
  const tail = Math.round(TAIL_MS / FRAME_MS);
  const far = new Array<number>(frames).fill(SILENT_DB);
  for (let t = 0; t < frames; t += 1)
    for (let u = Math.max(0, t - lag - tail); u <= Math.min(frames - 1, t - lag + 1); u += 1)
      if (active[u]) far[t] = Math.max(far[t]!, system[u]!);
  // Only frames loud enough to count as speech tell how loud the echo is (the others never count).
  const speech = speechThreshold(mic);
  const ratios: number[] = [];
  const userAlone: number[] = [];
  for (let t = 0; t < frames; t += 1) {
    if (mic[t]! < speech) continue;
    if (far[t]! > SILENT_DB) ratios.push(mic[t]! - far[t]!);
    else userAlone.push(mic[t]!);
  }
  if (ratios.length < MIN_FAR_FRAMES) return mic;
  ratios.sort((x, y) => x - y);
  userAlone.sort((x, y) => x - y);
  const groups = twoGroups(ratios);
  const limit =
    groups.upperMean - groups.lowerMean >= TWO_GROUPS_APART_DB ? groups.split : quantile(ratios, ECHO_TOP_QUANTILE) + ABOVE_ECHO_DB;
  const userLevel = userAlone.length >= MIN_FAR_FRAMES ? quantile(userAlone, USER_TYPICAL_QUANTILE) : Infinity;
  return mic.map((level, t) => (t < frames && far[t]! > SILENT_DB && level <= far[t]! + limit && level < userLevel ? SILENT_DB : level));
}
