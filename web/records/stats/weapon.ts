import type { UnifiedRecord } from '../../store/types';
import { orderPullsTimed } from './order';
import { isUpItem } from './poolConfig';
import type { ClaimSession, CumulativeReward, NextRewardInfo, PoolConfig, WeaponPoolStatus } from './types';

const CLAIM_SIZE = 10;
const UP_CLAIMS = 8;
const FIRST_BOX = 10;
const FIRST_UP = 18;
const REWARD_CYCLE = 16;

/** A claim of its own up to 11 records; longer runs are cut at 10, a short remainder joins the last cut. */
function cutClaims(group: UnifiedRecord[]): UnifiedRecord[][] {
  if (group.length <= CLAIM_SIZE + 1) return [group];
  const pieces: UnifiedRecord[][] = [];
  for (let i = 0; i < group.length; i += CLAIM_SIZE) pieces.push(group.slice(i, i + CLAIM_SIZE));
  const last = pieces[pieces.length - 1];
  if (pieces.length >= 2 && last.length < CLAIM_SIZE) {
    pieces.pop();
    pieces[pieces.length - 1] = pieces[pieces.length - 1].concat(last);
  }
  return pieces;
}

export interface TimedClaims {
  sessions: ClaimSession[];
  /** Parsed pull time of each claim. */
  times: number[];
}

export function groupWeaponSessionsTimed(records: readonly UnifiedRecord[]): TimedClaims {
  const ordered = orderPullsTimed(records);
  // Records of one pull time are one ten-pull. Groups are met in ascending time because the
  // records are, and equal texts parse to equal times, so no second sort is needed.
  const groups = new Map<string, { records: UnifiedRecord[]; time: number }>();
  for (let i = 0; i < ordered.records.length; i++) {
    const r = ordered.records[i];
    const key = r.gachaTs === undefined || r.gachaTs === null ? '' : String(r.gachaTs);
    const group = groups.get(key);
    if (group) group.records.push(r);
    else groups.set(key, { records: [r], time: ordered.times[i] });
  }
  const sessions: ClaimSession[] = [];
  const times: number[] = [];
  for (const [gachaTs, group] of groups) {
    for (const claim of cutClaims(group.records)) {
      const sixStars = claim.filter((r) => r.rarity === 6);
      const sessionNo = sessions.length + 1;
      const session: ClaimSession = {
        gachaTs,
        records: claim,
        sixStars,
        hasSixStar: sixStars.length > 0,
        sessionNo,
      };
      const reward = cumulativeRewardAt(sessionNo);
      if (reward) session.cumulativeReward = reward;
      sessions.push(session);
      times.push(group.time);
    }
  }
  return { sessions, times };
}

/** Claims of one weapon pool, oldest first. The definition plays no part in the grouping. */
export function groupWeaponSessions(
  records: readonly UnifiedRecord[],
  _config?: PoolConfig | null,
): ClaimSession[] {
  return groupWeaponSessionsTimed(records).sessions;
}

export function cumulativeRewardAt(sessionNo: number): CumulativeReward | undefined {
  if (sessionNo <= 0) return undefined;
  if (sessionNo >= FIRST_BOX && (sessionNo - FIRST_BOX) % REWARD_CYCLE === 0) return 'box';
  if (sessionNo >= FIRST_UP && (sessionNo - FIRST_UP) % REWARD_CYCLE === 0) return 'up';
  return undefined;
}

function nextAtOrAfter(first: number, next: number): number {
  return next <= first ? first : first + Math.ceil((next - first) / REWARD_CYCLE) * REWARD_CYCLE;
}

export function findNextCumulativeReward(made: number): NextRewardInfo {
  const next = made + 1;
  const box = nextAtOrAfter(FIRST_BOX, next);
  const up = nextAtOrAfter(FIRST_UP, next);
  const at = Math.min(box, up);
  return { type: at === box ? 'box' : 'up', atSessionNo: at, remainingSessions: Math.max(0, at - made) };
}

export function computeWeaponPoolStatus(
  sessions: readonly ClaimSession[],
  config: PoolConfig | null,
): WeaponPoolStatus {
  let sixStarCount = 0;
  let up6Count = 0;
  for (const s of sessions) {
    sixStarCount += s.sixStars.length;
    if (config) for (const r of s.sixStars) if (isUpItem(r.itemName, config)) up6Count++;
  }
  let sessionsSinceLastSixStar = 0;
  for (let i = sessions.length - 1; i >= 0 && !sessions[i].hasSixStar; i--) sessionsSinceLastSixStar++;
  const totalSessions = sessions.length;
  const hasUp6 = up6Count > 0;
  return {
    totalSessions,
    sessionsSinceLastSixStar,
    hasUp6,
    sessionsToUp6HardPity: hasUp6 ? 0 : Math.max(0, UP_CLAIMS - totalSessions),
    sixStarCount,
    up6Count,
    nextCumulativeReward: findNextCumulativeReward(totalSessions),
  };
}
