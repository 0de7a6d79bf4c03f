// Runs before each end-to-end test file: once its cases and hooks have run, no program it started
// still runs and nothing launch() made is left in the temporary folder.
import { afterAll } from 'vitest';
import { cleanUpLaunches } from './harness';

afterAll(cleanUpLaunches);
