import {
  AlertCircle,
  ArrowRight,
  Check,
  CheckCircle2,
  ExternalLink,
  Globe,
  Info,
  Key,
  LogIn,
  RefreshCw,
  Server,
  ShieldCheck,
  Trash2,
  User,
  UserPlus,
  X,
} from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { errorText } from '../../host/core';
import { getAccountProviderPreference, removeAccount, setAccountProviderPreference } from '../../store';
import { useAccounts } from '../../store/hooks';
import { useTranslation } from '../../shell/i18n';
import { useOwnTexts } from '../../shell/i18n/ownTexts';
import { storageReason } from '../../shell/i18n/storageReasons';
import { useUnreadableStorage } from '../../shell/layout/StorageNotice';
import { Button, Card, CardBody, CardHeader, ConfirmDialog, Input, Modal } from '../../shell/ui';
import type { AccountProvider } from '../api';
import { ACCOUNT_TEXTS } from '../account/accountTexts';
import { accountDisplay } from '../account/display';
import { getProviderWebPages, openExternalUrl } from '../account/providerPages';
import { ProviderSwitch } from '../account/ProviderSwitch';
import { useAuth } from '../account/useAuth';
import '../account/account.css';
import { CardHeading } from './CardHeading';

const SUCCESS_NOTICE_MS = 3000;

/** An external link: a plain "_blank" link that the page hands to the opener itself. */
function ExternalButton({ href, className, children }: { href: string; className: string; children: ReactNode }) {
  const open = (event: MouseEvent<HTMLAnchorElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    void openExternalUrl(href);
  };
  return (
    <a className={className} href={href} target="_blank" rel="noreferrer noopener" onClick={open}>
      {children}
    </a>
  );
}

/** The page at "/account": sign-in from an account token, where to find it, and the saved accounts. */
export function AccountPage() {
  const { t, language } = useTranslation();
  const own = useOwnTexts(ACCOUNT_TEXTS);
  const { accounts, activeUid, selectAccount, refresh } = useAccounts();
  // What cannot be read is not "nothing stored".
  const unreadable = useUnreadableStorage();
  const { loading, error, authenticate, clearError } = useAuth();
  const [token, setToken] = useState('');
  const [provider, setProvider] = useState<AccountProvider>(() => getAccountProviderPreference());
  // Counts successes, so that a second one in a row shows the notice for its full time again.
  const [successCount, setSuccessCount] = useState(0);
  const [successShown, setSuccessShown] = useState(false);
  const [markedForDeletion, setMarkedForDeletion] = useState<string | null>(null);
  // Why the last confirmed deletion failed; the confirmation stays open with it.
  const [removeError, setRemoveError] = useState<string | null>(null);
  const [helpOpen, setHelpOpen] = useState(false);
  // Refuses a second sign-in before the hook's loading state has rendered.
  const signingIn = useRef(false);

  useEffect(() => {
    if (successCount === 0) return;
    setSuccessShown(true);
    const timer = setTimeout(() => setSuccessShown(false), SUCCESS_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [successCount]);

  const providerName =
    provider === 'gryphline' ? t('account.providerNameGryphline', 'Gryphline') : t('account.providerNameHypergryph', '鹰角网络');
  const pages = getProviderWebPages(provider);
  const trimmed = token.trim();

  const toggleProvider = () => {
    const next: AccountProvider = provider === 'gryphline' ? 'hypergryph' : 'gryphline';
    setProvider(next);
    setAccountProviderPreference(next);
  };

  const signIn = async () => {
    if (!trimmed || signingIn.current) return;
    signingIn.current = true;
    try {
      await authenticate(trimmed, provider);
      setToken('');
      setSuccessCount((n) => n + 1);
    } catch {
      // The hook holds the error text; the page shows it.
    } finally {
      signingIn.current = false;
    }
  };

  const onTokenKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && trimmed && !loading) void signIn();
  };

  const markForDeletion = (key: string | null) => {
    setRemoveError(null);
    setMarkedForDeletion(key);
  };

  const confirmDeletion = async () => {
    const key = markedForDeletion;
    if (key === null) return;
    try {
      await removeAccount(key);
    } catch (err) {
      console.error('[AccountPage] Failed to remove account:', errorText(err));
      setRemoveError(errorText(err));
      return;
    }
    markForDeletion(null);
    refresh();
  };

  const providerSwitch = <ProviderSwitch provider={provider} name={providerName} onToggle={toggleProvider} />;

  return (
    <div className="vk-account-page" data-testid="account-page">
      <ConfirmDialog
        open={markedForDeletion !== null}
        title={t('common.confirm', '确认')}
        description={
          <>
            {t('account.confirmDelete', '确定要删除此账号吗？删除后该账号的抽卡记录仍会保留。')}
            {removeError !== null && (
              <span className="vk-account-remove-error" role="alert" data-testid="account-remove-error">
                {own('removeFailed', { reason: storageReason(removeError, language) ?? removeError })}
              </span>
            )}
          </>
        }
        confirmText={t('common.confirm', '确认')}
        cancelText={t('common.cancel', '取消')}
        danger
        icon={<Trash2 size={20} />}
        onConfirm={() => void confirmDeletion()}
        onCancel={() => markForDeletion(null)}
      />

      {successShown &&
        createPortal(
          <div className="vk-account-success" role="status" data-testid="account-success">
            <CheckCircle2 size={18} aria-hidden="true" />
            <span>{t('account.addSuccess', '账号添加成功！')}</span>
          </div>,
          document.body,
        )}

      <Card>
        <CardHeader accent>
          <CardHeading
            icon={<UserPlus size={20} />}
            title={t('account.addTitle', '添加账号')}
            desc={t('account.addDesc', '输入 {{providerName}} 账号 Token 以获取游戏绑定', { providerName })}
          />
        </CardHeader>
        <CardBody className="vk-account-add">
          <Input
            label={t('account.tokenLabel', '账号 Token')}
            labelRight={providerSwitch}
            placeholder={t('account.tokenPlaceholder', '请输入从 {{providerName}} 获取的 Token', { providerName })}
            icon={<Key size={16} />}
            error={error ?? undefined}
            disabled={loading}
            value={token}
            onChange={(e) => setToken(e.target.value)}
            onKeyDown={onTokenKeyDown}
            autoComplete="off"
            spellCheck={false}
            data-testid="account-token-input"
          />
          {error && (
            <div className="vk-account-error" role="alert" data-testid="account-error">
              <AlertCircle size={16} aria-hidden="true" />
              <span className="vk-account-error__text">{error}</span>
              <button type="button" className="vk-account-error__dismiss" onClick={clearError}>
                {t('common.dismiss', '关闭')}
              </button>
            </div>
          )}
          <div className="vk-account-actions">
            <Button
              variant="accent"
              size="lg"
              icon={<LogIn size={18} />}
              loading={loading}
              disabled={!trimmed}
              onClick={() => void signIn()}
              data-testid="account-add"
            >
              {loading ? t('account.verifying', '验证中...') : t('account.addButton', '添加账号')}
            </Button>
            <Button variant="secondary" size="lg" icon={<Info size={18} />} onClick={() => setHelpOpen((open) => !open)} data-testid="account-help">
              {t('account.howToGetToken', '如何获取 Token？')}
            </Button>
          </div>
        </CardBody>
      </Card>

      <Modal
        open={helpOpen}
        onOpenChange={setHelpOpen}
        maxWidthClassName="max-w-4xl"
        backdrop="light"
        title={
          <div className="vk-help-head">
            <span className="vk-help-head__title">
              <Info size={18} aria-hidden="true" />
              {t('account.howToGetToken', '如何获取 Token？')}
            </span>
            {providerSwitch}
            <button type="button" className="vk-help-head__close" aria-label={t('common.dismiss', '关闭')} onClick={() => setHelpOpen(false)}>
              <X size={18} aria-hidden="true" />
            </button>
          </div>
        }
      >
        <div className="vk-help" data-testid="account-help-dialog">
          <ol className="vk-help-steps">
            <li>
              <span className="vk-help-steps__no">1</span>
              <div>
                <h3>{t('account.step1Title', '登录 {{providerName}}', { providerName })}</h3>
                <p>{t('account.step1', '在浏览器中访问 {{websiteHost}} 并登录账号', { websiteHost: pages.websiteHost })}</p>
              </div>
            </li>
            <li>
              <span className="vk-help-steps__no">2</span>
              <div>
                <h3>{t('account.step2Title', '访问接口获取 Token')}</h3>
                <p>{t('account.step2', '登录成功后，访问接口地址获取 Token')}</p>
              </div>
            </li>
            <li>
              <span className="vk-help-steps__no">3</span>
              <div>
                <h3>{t('account.step3Title', '复制 Token')}</h3>
                <p>{t('account.step3', '复制返回内容中 content 字段的值（不含引号），粘贴到上方输入框')}</p>
                <code className="vk-help-sample">{`{"content": "${t('account.tokenExample', '你的 Token 在这里...')}"}`}</code>
              </div>
            </li>
          </ol>
          <div className="vk-help-links">
            <ExternalButton className="vk-help-link" href={pages.websiteUrl}>
              <Globe size={20} aria-hidden="true" />
              <span className="vk-help-link__text">
                <span className="vk-help-link__label">
                  {provider === 'gryphline'
                    ? t('account.openGryphlineWebsite', '打开 Gryphline 登录')
                    : t('account.openHgWebsite', '打开鹰角网络官网登录')}
                </span>
                <span className="vk-help-link__address">{pages.websiteHost}</span>
              </span>
              <ExternalLink size={16} aria-hidden="true" />
            </ExternalButton>
            <ExternalButton className="vk-help-link vk-help-link--brand" href={pages.tokenApiUrl}>
              <Key size={20} aria-hidden="true" />
              <span className="vk-help-link__text">
                <span className="vk-help-link__label">{t('account.openTokenApi', '获取 Token')}</span>
                <span className="vk-help-link__address">{pages.tokenApiUrl}</span>
              </span>
              <ArrowRight size={16} aria-hidden="true" />
            </ExternalButton>
          </div>
          <p className="vk-help-note">
            <ShieldCheck size={16} aria-hidden="true" />
            <span>
              <strong>{t('account.securityNotePrefix', '安全说明：')}</strong>
              {t('account.tokenHint', '此 Token 仅用于获取抽卡记录，不会存储或上传')}
            </span>
          </p>
        </div>
      </Modal>

      <Card>
        <CardHeader>
          <CardHeading
            icon={<User size={20} />}
            title={t('account.listTitle', '已添加账号')}
            desc={t('account.listCount', '共 {{count}} 个账号', { count: accounts.length })}
          >
            <Button variant="ghost" size="sm" icon={<RefreshCw size={14} />} onClick={refresh}>
              {t('common.refresh', '刷新')}
            </Button>
          </CardHeading>
        </CardHeader>
        <CardBody>
          {accounts.length === 0 ? (
            <div className="vk-account-empty" data-testid="account-empty">
              <User size={48} aria-hidden="true" />
              <p className="vk-account-empty__title">{unreadable?.title ?? t('account.emptyTitle', '暂无账号')}</p>
              <p>{unreadable?.hint ?? t('account.noAccounts', '暂无已添加的账号')}</p>
            </div>
          ) : (
            <ul className="vk-account-list">
              {accounts.map((account) => {
                const shown = accountDisplay(account);
                const active = account.uid === activeUid;
                const uidText = t('account.uidPrefix', 'UID: ') + shown.id;
                return (
                  <li key={account.uid} className="vk-account-row" data-active={active} data-testid="account-row" data-uid={account.uid}>
                    <button
                      type="button"
                      className="vk-account-row__main"
                      aria-current={active ? 'true' : undefined}
                      onClick={() => selectAccount(account.uid)}
                    >
                      <span className="vk-account-badge" aria-hidden="true">
                        {shown.initial}
                      </span>
                      <span className="vk-account-row__text">
                        <span className="vk-account-row__name">
                          <span>{shown.nickName ?? uidText}</span>
                          {active && (
                            <span className="vk-account-current">
                              <Check size={12} aria-hidden="true" />
                              {t('account.current', '当前')}
                            </span>
                          )}
                        </span>
                        <span className="vk-account-row__meta">
                          <Server size={12} aria-hidden="true" />
                          <span>{account.channelName}</span>
                          <span aria-hidden="true">•</span>
                          <code className="vk-account-uid">{uidText}</code>
                          {shown.level !== null && (
                            <>
                              <span aria-hidden="true">•</span>
                              <span>
                                {t('account.levelPrefix', 'Lv.')}
                                {shown.level}
                              </span>
                            </>
                          )}
                        </span>
                      </span>
                    </button>
                    <button
                      type="button"
                      className="vk-account-row__delete"
                      title={t('account.deleteAccountTitle', '删除账号')}
                      aria-label={t('account.deleteAccountTitle', '删除账号')}
                      onClick={() => markForDeletion(account.uid)}
                    >
                      <Trash2 size={16} aria-hidden="true" />
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </CardBody>
      </Card>
    </div>
  );
}
