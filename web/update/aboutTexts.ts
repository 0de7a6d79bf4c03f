// The about page's texts that the translation tables do not hold: the failures of the update
// steps, said in words (the technical text goes to the log), and the portable copy's download note.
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
  portableDesc: {
    'zh-CN': '便携版不支持自动更新，请手动下载最新版本',
    'en-US': 'The portable edition does not update itself; please download the latest version by hand.',
    'ja-JP': 'ポータブル版は自動更新に対応していません。最新版を手動でダウンロードしてください。',
  },
  downloadReleases: {
    'zh-CN': 'GitHub 下载',
    'en-US': 'Download from GitHub',
    'ja-JP': 'GitHub からダウンロード',
  },
  downloadMirror: {
    'zh-CN': '国内下载',
    'en-US': 'Download from the mainland mirror',
    'ja-JP': '中国国内ミラーからダウンロード',
  },
} as const satisfies OwnTexts<UpdateStep | 'portableDesc' | 'downloadReleases' | 'downloadMirror'>;
