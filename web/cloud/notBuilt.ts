// What this version of the program does not do, said in the window's language. These notices are
// not part of the translation tables, which hold the texts of the finished pages only.
import { useOwnTexts, type OwnTexts } from '../shell/i18n/ownTexts';

const NOTICES = {
  cloudSync: {
    'zh-CN': '此版本尚未提供云同步：登录、注册、上传和下载都还不能使用，抽卡记录只保存在本机。',
    'en-US': 'Cloud sync is not available in this version: login, registration, upload and download are not built yet, and your records stay on this computer.',
    'ja-JP': 'このバージョンではクラウド同期はまだ使えません。ログイン・登録・アップロード・ダウンロードは未実装で、記録はこのPCにのみ保存されます。',
  },
  login: {
    'zh-CN': '此版本尚未提供同步账号的登录与注册。',
    'en-US': 'Logging in to or registering a sync account is not available in this version.',
    'ja-JP': 'このバージョンでは同期アカウントへのログインと登録はまだ使えません。',
  },
  leaderboard: {
    'zh-CN': '此版本尚未提供排行榜：既不能查看榜单，也不能参与排行。',
    'en-US': 'Leaderboards are not available in this version: boards can be neither viewed nor joined.',
    'ja-JP': 'このバージョンではランキングはまだ使えません。ランキングの閲覧も参加もできません。',
  },
} as const satisfies OwnTexts;

export type NoticeName = keyof typeof NOTICES;

export function useNotBuiltNotice(name: NoticeName): string {
  return useOwnTexts(NOTICES)(name);
}
