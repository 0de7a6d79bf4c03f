import type { ChildProcess } from 'node:child_process';

export function prepareProgram(exe: string, dir: string, home: string): void;
export function programEnv(options: { home: string; display?: string; debugPort?: number; ports?: string }): Record<string, string>;
export function spawnProgram(
  dir: string,
  env: Record<string, string>,
  options?: { secretService?: boolean; user?: { uid: number; gid: number }; busFolder?: string },
): ChildProcess;
