// How a game account is named in the views: its first role's nickname, else its role id.
import { parseAccountKey } from '../../store';
import type { GameAccount } from '../../store/types';

export interface AccountDisplay {
  /** The badge letter: the nickname's first character, else "U". */
  initial: string;
  nickName: string | null;
  /** The first role's role id, else the role id in the key, else the key itself. */
  id: string;
  level: string | null;
}

export function accountDisplay(account: GameAccount): AccountDisplay {
  const role = Array.isArray(account.roles) ? account.roles[0] : undefined;
  const nickName = role?.nickName ? String(role.nickName) : null;
  const roleId = role?.roleId != null && role.roleId !== '' ? String(role.roleId) : null;
  const level = role?.level != null && role.level !== '' ? String(role.level) : null;
  return {
    // By code point, so that a nickname opening with an emoji keeps it whole.
    initial: nickName ? Array.from(nickName)[0] : 'U',
    nickName,
    id: roleId ?? parseAccountKey(account.uid)?.roleId ?? account.uid,
    level,
  };
}
