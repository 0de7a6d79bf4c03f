import { FileText, Shield, X } from 'lucide-react';
import { useState, type ReactElement } from 'react';
import { useTranslation } from '../i18n';
import { Modal, cx } from '../ui';

export type LegalTab = 'terms' | 'privacy';

export interface LegalModalProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  initialTab?: LegalTab;
}

/** A text by key with its Chinese default (the zh-CN table text, shown when no table holds the key). */
interface Text {
  key: string;
  zh: string;
}

interface Section {
  title: Text;
  paragraphs: Text[];
  /** Number of the first paragraph. */
  start: number;
  /** Muted bullet points below the last paragraph. */
  bullets?: Text[];
}

const TABS: { id: LegalTab; label: Text; icon: ReactElement }[] = [
  { id: 'terms', label: { key: 'legal.termsTitle', zh: '用户协议' }, icon: <FileText size={16} /> },
  { id: 'privacy', label: { key: 'legal.privacyTitle', zh: '隐私政策' }, icon: <Shield size={16} /> },
];

export const LEGAL_SECTIONS: Record<LegalTab, Section[]> = {
  terms: [
    {
      title: { key: 'legal.terms.basicTitle', zh: '基本条款' },
      start: 1,
      paragraphs: [
        {
          key: 'legal.terms.basic1',
          zh: '本软件「Quillamar」仅用于统计与查看您的《Corvanth：Vaskmoor》游戏内寻访（抽卡）记录。数据源自鹰角官方寻访记录，本软件不完全确保数据的准确性，仅供参考使用。',
        },
        {
          key: 'legal.terms.basic2',
          zh: '本软件仅能获取您 90 天内的寻访历史。若您超过 90 天未更新记录，则中途的记录与实际情况可能存在一定偏差。',
        },
        { key: 'legal.terms.basic3', zh: '游戏中的角色图片等素材以及您的游戏账号数据，其权利均归鹰角网络所有。' },
      ],
    },
    {
      title: { key: 'legal.terms.cloudTitle', zh: '云同步服务相关' },
      start: 1,
      paragraphs: [
        {
          key: 'legal.terms.cloud1',
          zh: '因不可抗力（包括但不限于自然灾害、网络故障、服务器故障）导致的服务中断或数据丢失，我们不承担责任。',
        },
        {
          key: 'legal.terms.cloud2',
          zh: '上传至云端同步的数据不包含您的鹰角通行证 Token 数据，仅包含在您设备本地分析的抽卡记录。',
        },
        {
          key: 'legal.terms.cloud3',
          zh: '若本服务即将终止，我们会在服务终止前 30 日内向您提供终止通知。届时请自行下载并备份数据，逾期造成的数据损失应由您自行承担。',
        },
      ],
    },
  ],
  privacy: [
    {
      title: { key: 'legal.privacy.dataCollectionTitle', zh: '数据收集与存储' },
      start: 1,
      paragraphs: [
        {
          key: 'legal.privacy.dataCollection1',
          zh: '您使用游戏账号登录后，本软件会读取您的寻访历史，并只在您的设备本地进行统计分析；仅当您开启云同步时，这些记录才会上传并保存在云同步服务器上。',
        },
        {
          key: 'legal.privacy.dataCollection2',
          zh: '为获取寻访记录而使用的登录状态会保存在您的设备本地，以便之后无需重新登录即可增量更新记录；您可以在「账号管理」-「已添加账号」中删除对应账号来清除它。',
        },
        {
          key: 'legal.privacy.dataCollection3',
          zh: '您的寻访历史数据将持续保存于本软件本地数据中，每次同步记录时采取增量方式进行刷新。若您需要删除数据，请在「设置」-「危险操作」内删除当前选中账号数据。',
        },
        {
          key: 'legal.privacy.dataCollection4',
          zh: '如需删除云端数据，请在「云同步」-「危险操作」中点击「删除所有云端数据」。这会删除云端保存的全部抽卡记录，同步账号本身会保留；此操作不可撤销，不会影响本地数据。',
        },
        {
          key: 'legal.privacy.dataCollection5',
          zh: '如需注销同步账号，请在「云同步」-「危险操作」中点击「注销账号」。这会删除同步账号及其全部云端数据，随后您将自动退出登录；此操作不可撤销。',
        },
      ],
    },
    {
      title: { key: 'legal.privacy.dataProtectionTitle', zh: '数据保护' },
      // The numbering runs on from the section above.
      start: 6,
      paragraphs: [
        {
          key: 'legal.privacy.dataProtection1',
          zh: '您上传至云同步服务器的数据，未经您的许可我们不会向第三方提供或披露，但以下情况除外：',
        },
      ],
      bullets: [
        { key: 'legal.privacy.exception1', zh: '根据法律法规的规定或有权机关的要求' },
        { key: 'legal.privacy.exception2', zh: '为维护本软件的合法权益' },
        { key: 'legal.privacy.exception3', zh: '经您本人明确授权同意' },
      ],
    },
  ],
};

export const LEGAL_CONTACT: Text = {
  key: 'legal.privacy.contact',
  zh: '如您对本隐私政策有任何疑问，可通过软件内的反馈渠道与我们联系。',
};

/** The user agreement and the privacy policy in one modal with a tab each. */
export function LegalModal({ open, onOpenChange, initialTab = 'terms' }: LegalModalProps) {
  const { t } = useTranslation();
  const tr = (text: Text) => t(text.key, text.zh);
  const [tab, setTab] = useState<LegalTab>(initialTab);
  // Each opening starts on the tab the opener asked for; while open, only the tab buttons move it.
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setTab(initialTab);
  }

  return (
    <Modal open={open} onOpenChange={onOpenChange} maxWidthClassName="max-w-2xl" backdrop="light">
      <div className="vk-legal">
        <div className="vk-legal__header">
          <div className="vk-legal__heading">
            <span className="vk-legal__logo" aria-hidden="true">
              <FileText size={20} />
            </span>
            <h2 className="vk-legal__title">{t('legal.title', '用户协议与隐私政策')}</h2>
            <button
              type="button"
              className="vk-close-button vk-legal__close"
              aria-label={t('common.dismiss', '关闭')}
              onClick={() => onOpenChange(false)}
            >
              <X size={18} />
            </button>
          </div>
          <div className="vk-legal__tabs" role="tablist">
            {TABS.map((entry) => (
              <button
                key={entry.id}
                type="button"
                role="tab"
                aria-selected={tab === entry.id}
                className={cx('vk-legal__tab', tab === entry.id && 'vk-legal__tab--active')}
                onClick={() => setTab(entry.id)}
              >
                {entry.icon}
                {tr(entry.label)}
              </button>
            ))}
          </div>
        </div>
        <div className="vk-legal__content" role="tabpanel" data-tab={tab}>
          {LEGAL_SECTIONS[tab].map((section) => (
            <section key={section.title.key} className="vk-legal__section">
              <h3 className="vk-legal__section-title">{tr(section.title)}</h3>
              <div className="vk-legal__paragraphs">
                {section.paragraphs.map((p, i) => (
                  <p key={p.key} className="vk-legal__paragraph">
                    <strong>{section.start + i}. </strong>
                    {tr(p)}
                  </p>
                ))}
                {section.bullets && (
                  <ul className="vk-legal__bullets">
                    {section.bullets.map((b) => (
                      <li key={b.key}>{tr(b)}</li>
                    ))}
                  </ul>
                )}
              </div>
            </section>
          ))}
          {tab === 'privacy' && <div className="vk-legal__note">{tr(LEGAL_CONTACT)}</div>}
        </div>
      </div>
    </Modal>
  );
}
