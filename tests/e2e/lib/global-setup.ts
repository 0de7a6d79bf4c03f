// Chooses the local servers' ports once per run, before any test file: every file's fake servers
// and programs take them as their defaults, so that two runs on one machine never collide.
import { RUN_PORTS_VARIABLE, choosePorts } from './ports.mjs';

export default async function setup() {
  process.env[RUN_PORTS_VARIABLE] ||= await choosePorts();
}
