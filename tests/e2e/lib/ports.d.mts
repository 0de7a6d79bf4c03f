export type Server = 'hypergryph' | 'gryphline' | 'cloud' | 'update' | 'localCloud';
export const RUN_PORTS_VARIABLE: 'QLMR_E2E_PORTS';
export const BUILT_PORTS: Readonly<Record<Server, number>>;
export function runPorts(text?: string): Record<Server, number>;
export function choosePorts(): Promise<string>;
