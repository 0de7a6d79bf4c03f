import type { FakeRole, Fixture } from './server.mjs';

export const DEMO_ACCOUNT_TOKEN: string;
export const DEMO_ROLE: Required<FakeRole>;
export const DEMO_UID: string;
/** The operator's web pages the account help opens, by provider and path. */
export function demoWebPages(): Partial<Record<'hypergryph' | 'gryphline', Record<string, { contentType: string; body: string }>>>;
/** The HTML page the demo's update host answers for the about page's download links. */
export function demoDownloadPage(): string;
/** The shipped pool definitions' `pool` objects, by pool id. */
export function shippedPools(): Record<string, { pool_gacha_type: string; pool_name: string; up6_name: string; link_char_pool_name?: string; all: { id: string; name: string; rarity: number; type?: number }[] }>;
export function demoFixture(): Fixture;
