// The window-wide notice of storage trouble: which database, where it lies, and why it cannot be
// opened, read or written. Shown above every page while the trouble lasts, so that a store in
// trouble never passes for an empty first start.
import { AlertTriangle, Lock } from 'lucide-react';
import { storageUnreadable, useStorageTrouble, type StorageTrouble } from '../../store/storageStatus';
import { useTranslation } from '../i18n';
import { ownText, type OwnTexts } from '../i18n/ownTexts';
import { storageProblemText } from '../i18n/storageReasons';
import './StorageNotice.css';

const TEXTS = {
  open: { 'zh-CN': '无法打开数据库', 'en-US': 'The database cannot be opened', 'ja-JP': 'データベースを開けません' },
  read: { 'zh-CN': '无法读取数据库', 'en-US': 'The database cannot be read', 'ja-JP': 'データベースを読み込めません' },
  write: { 'zh-CN': '无法写入数据库', 'en-US': 'The database cannot be written', 'ja-JP': 'データベースに書き込めません' },
  readOnly: { 'zh-CN': '数据库以只读方式打开', 'en-US': 'The database is open read-only', 'ja-JP': 'データベースは読み取り専用で開かれています' },
  retry: {
    'zh-CN': '已保存的数据保持原样，下次操作时会再试。',
    'en-US': 'What is stored stays as it is; the next action tries again.',
    'ja-JP': '保存済みのデータはそのまま残ります。次の操作で再試行します。',
  },
  readOnlyHint: {
    'zh-CN': '已保存的记录可以查看，但无法保存任何更改。',
    'en-US': 'Stored records can be viewed, but no change can be saved.',
    'ja-JP': '保存済みの記録は表示できますが、変更は保存できません。',
  },
  detail: { 'zh-CN': '：{{reason}}。', 'en-US': ': {{reason}}. ', 'ja-JP': '：{{reason}}。' },
  place: { 'zh-CN': '{{name}}，位于 {{folder}}', 'en-US': '{{name}} in {{folder}}', 'ja-JP': '{{name}}（場所：{{folder}}）' },
  unreadable: { 'zh-CN': '无法读取已保存的数据', 'en-US': 'Stored data cannot be read', 'ja-JP': '保存済みのデータを読み込めません' },
} as const satisfies OwnTexts;

const isReadOnlyState = (t: StorageTrouble) => t.readOnly && t.problem === 'readOnly';

function splitPath(path: string): { name: string; folder: string } {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? { name: path, folder: '' } : { name: path.slice(cut + 1), folder: path.slice(0, cut) || path.slice(0, 1) };
}

export function StorageNotice() {
  const trouble = useStorageTrouble();
  const { language } = useTranslation();
  if (!trouble) return null;
  const text = (name: keyof typeof TEXTS, variables?: Record<string, string>) => ownText(TEXTS, name, language, variables);
  const readOnly = isReadOnlyState(trouble);
  const place = trouble.path ? splitPath(trouble.path) : null;
  return (
    <div
      className={`vk-storage-notice vk-storage-notice--${readOnly ? 'read-only' : 'failure'}`}
      role={readOnly ? 'status' : 'alert'}
      data-testid="storage-notice"
      data-problem={trouble.problem}
    >
      {readOnly ? <Lock size={18} aria-hidden="true" /> : <AlertTriangle size={18} aria-hidden="true" />}
      <div className="vk-storage-notice__body">
        <p className="vk-storage-notice__reason">
          <strong>{text(readOnly ? 'readOnly' : trouble.during)}</strong>
          {readOnly ? (language === 'en-US' ? '. ' : '。') : text('detail', { reason: storageProblemText(trouble.problem, language) })}
          {text(readOnly ? 'readOnlyHint' : 'retry')}
        </p>
        {place && (
          <p className="vk-storage-notice__place" title={trouble.path!}>
            {text('place', { name: place.name, folder: place.folder })}
          </p>
        )}
      </div>
    </div>
  );
}

/**
 * For the pages' empty states: while what is stored cannot be read, the title and the reason to
 * show instead of "no account" or "no records"; null while the store reads fine.
 */
export function useUnreadableStorage(): { title: string; hint: string } | null {
  const trouble = useStorageTrouble();
  const { language } = useTranslation();
  if (!storageUnreadable(trouble)) return null;
  return { title: ownText(TEXTS, 'unreadable', language), hint: storageProblemText(trouble!.problem, language) };
}
