// The about page's texts that the translation tables do not hold: the failures of the update
// steps, said in words (the technical text goes to the log).
import type { OwnTexts } from '../shell/i18n/ownTexts';
import type { UpdateStep } from './UpdateProvider';

export const ABOUT_TEXTS = {
  check: {
    'zh-CN': '检查更新失败，请检查网络连接后重试。',
    'en-US': 'Could not check for updates. Check your network connection and try again.',
    'ja-JP': 'アップデートを確認できませんでした。ネットワーク接続を確認して、もう一度お試しください。',
  },
  download: {
    'zh-CN': '更新下载或安装失败，请稍后重试。',
    'en-US': 'The update could not be downloaded or installed. Please try again later.',
    'ja-JP': 'アップデートをダウンロードまたはインストールできませんでした。しばらくしてから、もう一度お試しください。',
  },
  restart: {
    'zh-CN': '重启失败，请关闭程序后重新打开。',
    'en-US': 'The restart failed. Please close the program and open it again.',
    'ja-JP': '再起動できませんでした。プログラムを閉じて、もう一度開いてください。',
  },
} as const satisfies OwnTexts<UpdateStep>;
