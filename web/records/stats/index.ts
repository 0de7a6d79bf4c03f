export { loadPoolConfig, preloadPoolConfigs, isUpItem, findPoolItemId } from './poolConfig';
export { orderPulls, sortRecordsChronologically, orderNewestFirst } from './order';
export {
  computeArmoryQuota,
  computePityStatus,
  computeFreeSegment,
  buildPitySegments,
  computeSpecialMilestones,
} from './pity';
export {
  groupWeaponSessions,
  cumulativeRewardAt,
  findNextCumulativeReward,
  computeWeaponPoolStatus,
} from './weapon';
export { summarizeCharPools, summarizeWeaponPools } from './summaries';
export { calculateUnifiedStats } from './unified';
export type * from './types';
