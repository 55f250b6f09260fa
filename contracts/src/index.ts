// The shapes exchanged between the interface, the stand-in service and the desktop bridge.
export * from './account.js';
export * from './ask.js';
export * from './auth.js';
export * as bridge from './bridge.js';
export * from './meetings.js';
export { amounts, check, listOf, read, text, textOrNull, type Checked } from './reading.js';
export * from './recordingFiles.js';
export * from './reports.js';
export * from './storage.js';
export * from './workspace.js';
