export { loadPoolConfig, preloadPoolConfigs, isUpItem, findPoolItemId } from './poolConfig';
export { orderPulls, sortRecordsChronologically, orderNewestFirst } from './order';
export {
  computeArmoryQuota,
  computePityStatus,
  computeFreeSegment,
  buildPitySegments,
  computeSpecialMilestones,
  SIX_STAR_PITY,
  FIVE_STAR_PITY,
} from './pity';
export { isSpecialPoolId } from './pools';
export {
  groupWeaponSessions,
  cumulativeRewardAt,
  findNextCumulativeReward,
  computeWeaponPoolStatus,
} from './weapon';
export { summarizeCharPools, summarizeWeaponPools } from './summaries';
export { calculateUnifiedStats } from './unified';
export type * from './types';
