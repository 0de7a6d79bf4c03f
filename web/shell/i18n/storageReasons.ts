// The words of a storage problem, in the window's language or a given one: the store answers only
// the kind of the trouble (store/storageReasons.ts).
import { storageProblem, type StorageProblem } from '../../store/storageReasons';
import { FALLBACK_LANGUAGE, i18n } from './index';
import { ownText, type OwnTexts } from './ownTexts';

const REASONS = {
  locked: {
    'zh-CN': '数据库正被其他程序锁定',
    'en-US': 'the database is locked by another program',
    'ja-JP': 'データベースが他のプログラムにロックされています',
  },
  full: {
    'zh-CN': '磁盘已满',
    'en-US': 'the disk is full',
    'ja-JP': 'ディスクの空き容量がありません',
  },
  readOnly: {
    'zh-CN': '数据库为只读，无法写入',
    'en-US': 'the database is read-only and cannot be written',
    'ja-JP': 'データベースは読み取り専用のため書き込めません',
  },
  damaged: {
    'zh-CN': '数据库文件已损坏或不是数据库',
    'en-US': 'the database file is damaged or not a database',
    'ja-JP': 'データベースファイルが破損しているか、データベースではありません',
  },
  cannotOpen: {
    'zh-CN': '无法打开数据库文件',
    'en-US': 'the database file cannot be opened',
    'ja-JP': 'データベースファイルを開けません',
  },
  noFolder: {
    'zh-CN': '无法创建数据文件夹',
    'en-US': 'the data folder cannot be created',
    'ja-JP': 'データフォルダを作成できません',
  },
  io: {
    'zh-CN': '读写数据库时发生磁盘错误',
    'en-US': 'a disk error occurred while reading or writing the database',
    'ja-JP': 'データベースの読み書き中にディスクエラーが発生しました',
  },
  unknown: {
    'zh-CN': '读取时发生错误',
    'en-US': 'an error occurred while reading',
    'ja-JP': '読み込み中にエラーが発生しました',
  },
} as const satisfies OwnTexts<StorageProblem>;

/** The text of a storage problem, in a language (default: the window's). */
export function storageProblemText(problem: StorageProblem, language: string = i18n.language ?? FALLBACK_LANGUAGE): string {
  return ownText(REASONS, problem, language);
}

/**
 * A store failure's storage reason in one line, in the window's language (or the given one):
 * locked, disk full, read-only, damaged or not a database, cannot be opened, ... Null when the
 * failure is not one of storage (bad input, a refused command, a network error).
 */
export function storageReason(err: unknown, language?: string): string | null {
  const problem = storageProblem(err);
  return problem === null ? null : storageProblemText(problem, language);
}
