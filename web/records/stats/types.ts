import type { UnifiedRecord } from '../../store/types';

/** One item of a pool definition's `all` list. */
export interface PoolItem {
  id: string;
  name: string;
  rarity: number;
  /** Weapon type code (weapon pools only). */
  type?: number;
}

/** `pool` of a definition; fields not read by the engine are carried unchanged. */
export interface PoolInfo {
  pool_gacha_type?: string;
  pool_name?: string;
  up6_name: string;
  all: PoolItem[];
  gift_weapon_box_name?: string;
  gift_weapon_reward_name?: string;
  [field: string]: unknown;
}

/** The `data` object of a pool definition file: what loadPoolConfig hands out. */
export interface PoolConfig {
  pool: PoolInfo;
  timezone: number;
}

/** The embedded file "/content/<pool id>/data.json". */
export interface PoolDefinition {
  code: number;
  data: PoolConfig;
  msg: string;
}

export interface PityStatus {
  pityTo6Star: number;
  pityTo5Star: number;
  currentStreak: number;
  isInProbBoostZone: boolean;
  isHardPity: boolean;
}

export interface FreeSegment {
  hasFree: boolean;
  freeSixStar?: UnifiedRecord;
  freeSixStarIsUp: boolean;
  freeCount: number;
}

/** A run of pulls; the open run (no 6★ yet) has no `sixStar`, `charId` or `isUp`. */
export interface PullSegment {
  pulls: number;
  sixStar?: UnifiedRecord;
  charId?: string;
  isUp?: boolean;
  fiveStars: UnifiedRecord[];
}

export type CumulativeReward = 'box' | 'up';

export interface NextRewardInfo {
  type: CumulativeReward;
  atSessionNo: number;
  remainingSessions: number;
}

/** One weapon claim (a ten-pull). */
export interface ClaimSession {
  gachaTs: string;
  records: UnifiedRecord[];
  sixStars: UnifiedRecord[];
  hasSixStar: boolean;
  sessionNo: number;
  cumulativeReward?: CumulativeReward;
}

export interface WeaponPoolStatus {
  totalSessions: number;
  sessionsSinceLastSixStar: number;
  hasUp6: boolean;
  sessionsToUp6HardPity: number;
  sixStarCount: number;
  up6Count: number;
  nextCumulativeReward: NextRewardInfo;
}

export interface SpecialMilestones {
  nonFreePulls: number;
  hasUp6: boolean;
  hasInfoBook60: boolean;
  token240Times: number;
  pullsToNextToken240: number;
}

export interface PoolSummary {
  poolId: string;
  poolName: string;
  records: UnifiedRecord[];
  segments: PullSegment[];
  total: number;
  sixStarCount: number;
  fiveStarCount: number;
  poolConfig: PoolConfig | null;
  armoryQuota: number;
  pityStatus: PityStatus;
  freeSegment: FreeSegment;
  specialMilestones?: SpecialMilestones;
}

export interface WeaponPoolSummary {
  poolId: string;
  poolName: string;
  poolConfig: PoolConfig | null;
  sessions: ClaimSession[];
  status: WeaponPoolStatus;
}

export interface UnifiedStats {
  total: number;
  byRarity: Record<number, number>;
  byPool: Record<string, number>;
  last6Star?: UnifiedRecord;
  pity: number;
}
