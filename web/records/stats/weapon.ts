import type { UnifiedRecord } from '../../store/types';
import { pullOrder, readPulls, recordsAt, type PullFields, type Pulls } from './order';
import { isUpItem } from './poolConfig';
import type { ClaimSession, CumulativeReward, NextRewardInfo, PoolConfig, WeaponPoolStatus } from './types';

const CLAIM_SIZE = 10;
const UP_CLAIMS = 8;
const FIRST_BOX = 10;
const FIRST_UP = 18;
const REWARD_CYCLE = 16;

/** A claim of its own up to 11 records; longer runs are cut at 10, a short remainder joins the last cut. */
function cutClaims<T>(group: T[]): T[][] {
  if (group.length <= CLAIM_SIZE + 1) return [group];
  const pieces: T[][] = [];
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

/** What claims read of each record. */
export const CLAIM_FIELDS: PullFields = { order: true, rarity: true, text: true };

/** Claims of the records at the given positions, taken in pull order. */
export function claimsAt(pulls: Pulls, order: readonly number[]): TimedClaims {
  const { rarities, texts, times: timeAt } = pulls;
  // Records of one pull time are one ten-pull. Groups are met in ascending time because the
  // records are, and equal texts parse to equal times, so no second sort is needed. A group's
  // records mostly follow each other, so the map is asked only when the text changes.
  const groups = new Map<string, { positions: number[]; time: number }>();
  let current: { positions: number[]; time: number } | undefined;
  let currentKey = '';
  for (let i = 0; i < order.length; i++) {
    const p = order[i];
    const text = texts[p];
    const key = text === undefined || text === null ? '' : String(text);
    if (current === undefined || key !== currentKey) {
      currentKey = key;
      current = groups.get(key);
      if (current === undefined) groups.set(key, (current = { positions: [], time: timeAt[p] }));
    }
    current.positions.push(p);
  }
  const sessions: ClaimSession[] = [];
  const times: number[] = [];
  for (const [gachaTs, group] of groups) {
    for (const claim of cutClaims(group.positions)) {
      const claimRecords = recordsAt(pulls, claim);
      const sixStars = recordsAt(pulls, claim.filter((p) => rarities[p] === 6));
      const sessionNo = sessions.length + 1;
      const session: ClaimSession = {
        gachaTs,
        records: claimRecords,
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
  const pulls = readPulls(records, CLAIM_FIELDS);
  return claimsAt(pulls, pullOrder(pulls)).sessions;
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
