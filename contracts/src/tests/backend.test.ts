import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, it } from 'node:test';
import { BRIDGE_COMMANDS, BRIDGE_EVENTS, DeviceList, type BridgeCommand } from '../bridge.js';
import { channelFilePath, chosenMicrophone, journalPath, mixFileName, startedAtOf } from '../recordingFiles.js';

// The desktop backend against the contract: the lines its `bridge_samples` program prints (the command table,
// a run of each command, the events of a recording and of the watcher, and its spelling of the recording
// files) are checked against the schemas and the TypeScript spellings. Run with LUMRA_BRIDGE_SAMPLES naming
// the program (the ctest `contracts_agree_with_backend` does); skipped without it.

interface Line {
  kind: 'name' | 'command' | 'event' | 'fact';
  [key: string]: unknown;
}

const program = process.env.LUMRA_BRIDGE_SAMPLES;
const lines: Line[] = program
  ? execFileSync(program, { encoding: 'utf8', timeout: 60_000 })
      .split('\n')
      .filter(Boolean)
      .map((line) => JSON.parse(line) as Line)
  : [];
const of = (kind: Line['kind']) => lines.filter((line) => line.kind === kind);
/** Needs a browser to open; its arguments are the only part of it the interface decides. */
const NOT_RUN = new Set<string>(['open_external']);

describe('the backend agrees with the bridge contract', { skip: program ? false : 'LUMRA_BRIDGE_SAMPLES is not set' }, () => {
  it('has exactly the contract’s commands', () => {
    assert.deepEqual(of('name').map((line) => line.name).sort(), Object.keys(BRIDGE_COMMANDS).sort());
  });

  it('takes the interface’s arguments and answers in the contract’s shapes', () => {
    const ran = new Set<string>();
    for (const line of of('command')) {
      const name = line.name as BridgeCommand;
      const label = `${name} ${JSON.stringify(line.args)} → ${JSON.stringify(line.result)}`;
      ran.add(name);
      assert.equal(line.ok, true, label);
      const contract = BRIDGE_COMMANDS[name];
      assert.ok(contract, `${name} is in the contract`);
      const args = contract.args.safeParse(line.args);
      assert.ok(args.success, `${label}: arguments ${args.error?.message}`);
      const result = contract.result.safeParse(line.result);
      assert.ok(result.success, `${label}: result ${result.error?.message}`);
      if (name === 'list_input_devices' || name === 'list_output_devices') {
        const listing = DeviceList.safeParse(JSON.parse(line.result as string));
        assert.ok(listing.success, `${label}: ${listing.error?.message}`);
      }
    }
    const missing = Object.keys(BRIDGE_COMMANDS).filter((name) => !ran.has(name) && !NOT_RUN.has(name));
    assert.deepEqual(missing, [], 'every command ran');
  });

  it('raises its events with the contract’s payloads', () => {
    const seen = new Set<string>();
    for (const line of of('event')) {
      const name = line.name as keyof typeof BRIDGE_EVENTS;
      const schema = BRIDGE_EVENTS[name];
      assert.ok(schema, `${name} is in the contract`);
      const payload = schema.safeParse(line.payload);
      assert.ok(payload.success, `${name} ${JSON.stringify(line.payload)}: ${payload.error?.message}`);
      seen.add(name);
    }
    for (const name of ['capture://level', 'capture://warning', 'capture://state', 'capture://ended', 'watch://event', 'app_settings://changed']) {
      assert.ok(seen.has(name), `${name} was raised`);
    }
  });

  it('names recording files and picks the microphone as the interface does', () => {
    const facts = of('fact');
    assert.ok(facts.length > 10, 'the table of cases came');
    for (const fact of facts) {
      const label = JSON.stringify(fact);
      if ('path' in fact) {
        const path = fact.path as string;
        assert.deepEqual([channelFilePath(path, 'mic'), channelFilePath(path, 'sys'), journalPath(path)], [fact.mic, fact.sys, fact.journal], label);
      } else if ('mixFileName' in fact) {
        assert.equal(mixFileName(fact.mixFileName as number), fact.name, label);
      } else if ('startedAt' in fact) {
        assert.equal(startedAtOf(fact.name as string), fact.startedAt, label);
      } else {
        assert.equal(chosenMicrophone(fact.micDevice), fact.chosen, label);
      }
    }
  });
});
