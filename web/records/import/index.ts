export {
  getInteractionLock,
  lockInteraction,
  subscribeInteractionLock,
  unlockInteraction,
  updateInteractionLock,
  useInteractionLock,
  type InteractionLock,
  type InteractionLockFields,
} from './interactionLock';
export { SYNC_TEXTS, TOTAL_IMPORT_POOLS, useGachaSync, type GachaSyncProgress, type GachaSyncStatus } from './useGachaSync';
