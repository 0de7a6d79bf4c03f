import { invoke } from './core';

// Application information; the about page loads this module on demand.
export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}
