import {
  AlertCircle,
  AlertTriangle,
  CheckCircle2,
  Download,
  FileJson,
  FileSpreadsheet,
  FolderOpen,
  Info,
  Monitor,
  RotateCcw,
  Trash2,
  Upload,
} from 'lucide-react';
import { useEffect, useRef, useState, type ReactElement } from 'react';
import { addForceFullDownloadUid } from '../../cloud';
import { errorText } from '../../host/core';
import { save, type DialogFilter } from '../../host/dialog';
import { dropStagedFile, writeStagedFile } from '../../host/fs';
import { revealItemInDir } from '../../host/opener';
import {
  clearCloseBehavior,
  clearGachaRecords,
  clearWeaponRecords,
  getCloseBehavior,
  importData,
  importRecordsFromCSV,
  type CloseBehavior,
  type ImportRefusals,
} from '../../store';
import { countRecordRows } from '../../store/db';
import { stageBackupFile, stageCsvFile } from '../../store/exportImport';
import { useAccounts, useGachaRecordsData } from '../../store/hooks';
import { useTranslation, type TranslateFunction, type TranslationVariables } from '../i18n';
import { Button, Card, CardBody, CardHeader, ConfirmDialog } from '../ui';
import { chooseFile, readFileText } from './chooseFile';
import { LanguageCard } from './LanguageCard';
import { clearFailure, importStoreFailure, refusalsLine } from './resultTexts';
import { SettingsCardTitle } from './SettingsCardTitle';
import './results.css';

/**
 * A result banner, its texts formed when the result came: a banner stays in the language it was
 * formed in until the next result replaces it.
 */
interface Result {
  kind: 'success' | 'error';
  text: string;
  /** The written file, after an export. */
  path?: string;
  /** A line of warning under the text: what an import refused. */
  warning?: string | null;
}

/** The window's language as it was last drawn, and its lookup. */
interface Speech {
  t: TranslateFunction;
  language: string;
}

const success = ({ t }: Speech, key: string, vars: TranslationVariables = {}, path?: string): Result => ({ kind: 'success', text: t(key, vars), path });
const failure = (text: string): Result => ({ kind: 'error', text });

/**
 * An import's result: a file of which nothing could be stored (every entry refused) is a failure,
 * with the refusals under it; otherwise a success, with the refusals as a warning.
 */
function imported(speech: Speech, refusals: ImportRefusals, key: string, vars: TranslationVariables): Result {
  const warning = refusalsLine(refusals, speech.language);
  if (refusals.refused > 0 && refusals.accepted === 0) return { ...failure(speech.t('settings.importError')), warning };
  return { ...success(speech, key, vars), warning };
}

// A store failure names its storage reason; any other failure of an import is the file's.
const importFailure = ({ t, language }: Speech, err: unknown): Result =>
  failure(importStoreFailure(err, language) ?? t('settings.importError'));

interface ExportFormat {
  /** Makes the file, staged in the host; answers the staged file's name. */
  content: (signal: AbortSignal) => Promise<string>;
  fileName: (date: string) => string;
  filter: DialogFilter;
  successKey: string;
  logText: string;
}

const JSON_EXPORT: ExportFormat = {
  content: stageBackupFile,
  fileName: (date) => `vaskmoor-gacha-${date}.vaskmoorgacha.json`,
  filter: { name: 'JSON', extensions: ['json', 'vaskmoorgacha.json'] },
  successKey: 'settings.exportSuccess',
  logText: '导出失败:',
};

const CSV_EXPORT: ExportFormat = {
  content: stageCsvFile,
  fileName: (date) => `vaskmoor-gacha-${date}.csv`,
  filter: { name: 'CSV', extensions: ['csv'] },
  successKey: 'settings.csvExportSuccess',
  logText: 'CSV 导出失败:',
};

/** The UTC calendar date, year-month-day. */
const utcDate = () => new Date().toISOString().slice(0, 10);


export function SettingsPage() {
  const { t, language } = useTranslation();
  const { accounts, activeUid, activeAccount } = useAccounts();
  const { gachaRecords, weaponRecords } = useGachaRecordsData(activeUid);
  const [result, setResult] = useState<Result | null>(null);
  const [exporting, setExporting] = useState(false);
  const [totals, setTotals] = useState({ chars: 0, weapons: 0 });
  const [clearOpen, setClearOpen] = useState(false);
  const [clearError, setClearError] = useState<unknown>(null);
  // Read once per visit: a choice remembered in the close dialog meanwhile shows on the next visit.
  const [closeBehavior, setCloseBehaviorShown] = useState<CloseBehavior | null>(() => getCloseBehavior());
  // A result that comes after a switch of language is formed in the new one, even when its action
  // started before the switch.
  const speech = useRef<Speech>({ t, language });
  speech.current = { t, language };
  const show = (form: (speech: Speech) => Result) => setResult(form(speech.current));

  // Each delivery of the active account's lists follows a storage change, so the totals follow too.
  useEffect(() => {
    let current = true;
    countRecordRows().then(
      (counts) => {
        if (current) setTotals(counts);
      },
      (err: unknown) => console.error('Failed to load total records:', err),
    );
    return () => {
      current = false;
    };
  }, [gachaRecords, weaponRecords]);

  async function runExport(format: ExportFormat) {
    setExporting(true);
    // The file is made while the save dialog is open, so the dialog comes at once; a cancel stops
    // the making, and a failure of it is told once the dialog has been answered.
    const making = new AbortController();
    const content = format.content(making.signal);
    content.catch(() => {});
    let written = false;
    try {
      const path = await save({ defaultPath: format.fileName(utcDate()), filters: [format.filter] });
      if (!path) return;
      await writeStagedFile(path, await content);
      written = true;
      show((s) => success(s, format.successKey, {}, path));
    } catch (err) {
      console.error(format.logText, err);
      show(({ t }) => failure(t('settings.exportError')));
    } finally {
      making.abort();
      // A file made but not written is not kept.
      if (!written) content.then(dropStagedFile, () => {}).catch(() => {});
      setExporting(false);
    }
  }

  function importJson() {
    chooseFile('.json,.vaskmoorgacha.json', async (file) => {
      let data: unknown;
      try {
        data = JSON.parse(await readFileText(file));
      } catch {
        show(({ t }) => failure(t('settings.importError')));
        return;
      }
      try {
        const result = await importData(data as Parameters<typeof importData>[0]);
        show((s) => imported(s, result, 'settings.importSuccess', { accounts: result.accounts, records: result.charRecords + result.weaponRecords }));
      } catch (err) {
        show((s) => importFailure(s, err));
      }
    });
  }

  function importCsv() {
    chooseFile('.csv', async (file) => {
      try {
        const result = await importRecordsFromCSV(await readFileText(file));
        show((s) =>
          result.errors.length > 0
            ? failure(result.errors.join('；'))
            : imported(s, result, 'settings.csvImportSuccess', { charRecords: result.charRecords, weaponRecords: result.weaponRecords }),
        );
      } catch (err) {
        show((s) => importFailure(s, err));
      }
    });
  }

  async function clearCurrent() {
    const uid = activeUid;
    if (!uid) return;
    try {
      await clearGachaRecords(uid);
      await clearWeaponRecords(uid);
      // The next cloud sync then brings this account's cloud records back in full.
      addForceFullDownloadUid(uid);
    } catch (err) {
      console.error('清除记录失败:', errorText(err));
      setClearError(err ?? new Error('clear failed')); // the confirmation stays open and says why
      return;
    }
    setClearOpen(false);
    setClearError(null);
    show((s) => success(s, 'settings.clearSuccess'));
  }

  function resetCloseBehavior() {
    clearCloseBehavior();
    setCloseBehaviorShown(null);
    show((s) => success(s, 'windowBehavior.resetSuccess'));
  }

  const activeCount = gachaRecords.length + weaponRecords.length;
  const closeBehaviorKey =
    closeBehavior === 'minimize'
      ? 'windowBehavior.minimizeToTray'
      : closeBehavior === 'exit'
        ? 'windowBehavior.exitApp'
        : 'windowBehavior.askEveryTime';

  return (
    <div className="vk-settings">
      {result && <ResultBanner result={result} onDismiss={() => setResult(null)} />}

      <Card>
        <CardHeader accent>
          <SettingsCardTitle icon={<FileJson size={18} />} tint="none" title={t('settings.dataTitle')} desc={t('settings.dataDesc')} />
        </CardHeader>
        <CardBody className="vk-settings-data">
          <div className="vk-settings-tiles">
            <Tile value={accounts.length} label={t('settings.totalAccounts')} brand />
            <Tile value={totals.chars} label={t('settings.charRecords')} />
            <Tile value={totals.weapons} label={t('settings.weaponRecords')} />
          </div>
          <FormatRow
            icon={<FileJson size={16} />}
            label={`JSON ${t('settings.format')}`}
            exportLabel={t('settings.exportJSON')}
            importLabel={t('settings.importJSON')}
            exporting={exporting}
            onExport={() => void runExport(JSON_EXPORT)}
            onImport={importJson}
          />
          <FormatRow
            icon={<FileSpreadsheet size={16} className="vk-settings-csv-icon" />}
            label={`CSV ${t('settings.format')}`}
            exportLabel={t('settings.exportCSV')}
            importLabel={t('settings.importCSV')}
            exporting={exporting}
            onExport={() => void runExport(CSV_EXPORT)}
            onImport={importCsv}
          />
          <div className="vk-settings-note vk-tint--blue">
            <Info size={16} aria-hidden="true" />
            <div>
              <p>{t('settings.dataInfo')}</p>
              <p>{t('settings.csvInfo')}</p>
            </div>
          </div>
        </CardBody>
      </Card>

      <Card data-testid="danger-zone">
        <CardHeader noBorder={!activeAccount}>
          <SettingsCardTitle
            icon={<Trash2 size={18} />}
            tint="red"
            title={t('settings.dangerZone')}
            desc={t('settings.dangerDesc')}
            danger
          />
        </CardHeader>
        {activeAccount && (
          <CardBody>
            <div className="vk-settings-danger-row vk-tint--red">
              <div className="vk-settings-row-text">
                <p className="vk-settings-row-title">{t('settings.clearCurrentTitle')}</p>
                <p className="vk-settings-row-desc">
                  {t('settings.clearCurrentDesc', { name: activeAccount.roles[0]?.nickName || activeAccount.uid, count: activeCount })}
                </p>
              </div>
              <Button
                variant="ghost"
                size="sm"
                className="vk-btn--danger"
                icon={<Trash2 size={16} />}
                disabled={activeCount === 0}
                onClick={() => {
                  if (activeUid) setClearOpen(true);
                }}
              >
                {t('settings.clearRecords')}
              </Button>
            </div>
          </CardBody>
        )}
      </Card>

      <LanguageCard />

      <Card>
        <CardHeader>
          <SettingsCardTitle icon={<Monitor size={18} />} tint="purple" title={t('windowBehavior.title')} desc={t('windowBehavior.desc')} />
        </CardHeader>
        <CardBody className="vk-settings-window">
          <div className="vk-settings-window-row">
            <div className="vk-settings-row-text">
              <p className="vk-settings-row-title">{t('windowBehavior.closeBehavior')}</p>
              <p className="vk-settings-row-desc" data-testid="close-behavior">
                {t(closeBehaviorKey)}
              </p>
            </div>
            {closeBehavior && (
              <Button variant="ghost" size="sm" icon={<RotateCcw size={16} />} onClick={resetCloseBehavior}>
                {t('windowBehavior.reset')}
              </Button>
            )}
          </div>
          <div className="vk-settings-note vk-tint--purple">
            <Info size={16} aria-hidden="true" />
            <p>{t('windowBehavior.closeBehaviorDesc')}</p>
          </div>
        </CardBody>
      </Card>

      <ConfirmDialog
        open={clearOpen}
        danger
        icon={<Trash2 size={20} />}
        title={t('settings.clearCurrentTitle')}
        description={
          <>
            {t('settings.confirmClear')}
            {clearError !== null && (
              <span className="vk-settings-confirm-error" role="alert">
                {clearFailure(clearError, language)}
              </span>
            )}
          </>
        }
        confirmText={t('common.confirm')}
        cancelText={t('common.cancel')}
        onConfirm={() => void clearCurrent()}
        onCancel={() => {
          setClearOpen(false);
          setClearError(null);
        }}
      />
    </div>
  );
}

function ResultBanner({ result, onDismiss }: { result: Result; onDismiss: () => void }) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDivElement>(null);
  const { text, warning, path } = result;
  // A new result comes into view, wherever the page was scrolled to.
  useEffect(() => {
    const reduced = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
    ref.current?.scrollIntoView?.({ block: 'nearest', behavior: reduced ? 'auto' : 'smooth' });
  }, [result]);
  return (
    <div ref={ref} className={`vk-settings-banner vk-tint--${result.kind === 'success' ? 'green' : 'red'}`}
      data-kind={result.kind} role={result.kind === 'error' ? 'alert' : 'status'}>
      {result.kind === 'success' ? <CheckCircle2 size={18} aria-hidden="true" /> : <AlertCircle size={18} aria-hidden="true" />}
      <div className="vk-settings-banner__body">
        <p className="vk-settings-banner__text">{text}</p>
        {warning && (
          <p className="vk-settings-banner__warning" data-testid="import-warning">
            <AlertTriangle size={14} aria-hidden="true" />
            <span>{warning}</span>
          </p>
        )}
        {path && (
          <div className="vk-settings-banner__file">
            <span className="vk-settings-banner__path" title={path}>
              {path}
            </span>
            <Button
              variant="ghost"
              size="sm"
              icon={<FolderOpen size={14} />}
              onClick={() => {
                revealItemInDir(path).catch((err: unknown) => console.error('打开文件夹失败:', err));
              }}
            >
              {t('settings.openFolder')}
            </Button>
          </div>
        )}
      </div>
      <button type="button" className="vk-settings-banner__dismiss" onClick={onDismiss}>
        {t('common.dismiss')}
      </button>
    </div>
  );
}

function Tile({ value, label, brand = false }: { value: number; label: string; brand?: boolean }) {
  return (
    <div className="vk-settings-tile">
      <span className={brand ? 'vk-settings-tile__value vk-settings-tile__value--brand' : 'vk-settings-tile__value'}>{value}</span>
      <span className="vk-settings-tile__label">{label}</span>
    </div>
  );
}

function FormatRow(props: {
  icon: ReactElement;
  label: string;
  exportLabel: string;
  importLabel: string;
  exporting: boolean;
  onExport: () => void;
  onImport: () => void;
}) {
  return (
    <div className="vk-settings-format">
      <div className="vk-settings-format__label">
        {props.icon}
        <span>{props.label}</span>
      </div>
      <div className="vk-settings-format__buttons">
        <Button variant="primary" icon={<Download size={16} />} loading={props.exporting} onClick={props.onExport}>
          {props.exportLabel}
        </Button>
        <Button variant="secondary" icon={<Upload size={16} />} onClick={props.onImport}>
          {props.importLabel}
        </Button>
      </div>
    </div>
  );
}
