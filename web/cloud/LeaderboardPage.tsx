import { Trophy } from 'lucide-react';
import { useTranslation } from '../shell/i18n';
import { Badge, Card, CardBody, CardHeader } from '../shell/ui';
import { useNotBuiltNotice } from './notBuilt';
import './cloud.css';

const BOARDS: [type: string, labelKey: string, zh: string][] = [
  ['total_pulls', 'leaderboard.totalPulls', '总抽数'],
  ['six_star_count', 'leaderboard.sixStarCount', '6星数量'],
  ['off_banner_count', 'leaderboard.offBannerCount', '歪次数'],
];

/** The page at "/leaderboard". The boards come from the cloud service, which this version does not reach. */
export function LeaderboardPage() {
  const { t } = useTranslation();
  const notice = useNotBuiltNotice('leaderboard');
  return (
    <div className="vk-service-page" data-testid="leaderboard-page">
      <div className="vk-service-notice" role="note" data-testid="leaderboard-not-built">
        <Trophy size={16} aria-hidden="true" />
        <span>{notice}</span>
      </div>
      <Card>
        <CardHeader accent>
          <h2 className="vk-service-title">{t('leaderboard.title', '排行榜')}</h2>
        </CardHeader>
        <CardBody>
          <div className="vk-service-tabs">
            {BOARDS.map(([type, key, zh]) => (
              <Badge key={type} variant="default">
                {t(key, zh)}
              </Badge>
            ))}
          </div>
          <p className="vk-service-desc">{t('leaderboard.noData', '暂无排行数据')}</p>
        </CardBody>
      </Card>
    </div>
  );
}
