import { ChevronDown } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { cx } from '../../shell/ui';
import { carriedImage } from './images';
import { Collapse } from './parts';

export interface PoolCardFrameProps {
  poolId: string;
  poolName: string;
  bodyId: string;
  expanded: boolean;
  onToggle: () => void;
  /** The pool's UP avatar at the header's size. */
  avatar: (size: 'sm' | 'md') => ReactNode;
  /** The figures after the pool name; `large` for the tall header over the banner. */
  summary: (large: boolean) => ReactNode;
  children: ReactNode;
}

/**
 * A pool card: the banner strip (gone for good once its image fails), the header that toggles the
 * body, and the collapsible body. The header button lies under the header's content so that
 * controls inside the content (the help tooltip) stay buttons of their own.
 */
export function PoolCardFrame({ poolId, poolName, bodyId, expanded, onToggle, avatar, summary, children }: PoolCardFrameProps) {
  const banner = carriedImage('/content/' + encodeURIComponent(poolId) + '/up6_image.png');
  // A banner the program does not carry counts as failed from the start.
  const [bannerFailed, setBannerFailed] = useState(banner === null);
  const large = !bannerFailed && expanded;
  return (
    <div className="vk-pool-card" data-banner={!bannerFailed}>
      {!bannerFailed && (
        <div className="vk-pool-card__banner" aria-hidden="true">
          <img src={banner ?? undefined} alt="" onError={() => setBannerFailed(true)} />
          <div className="vk-pool-card__banner-blur" />
        </div>
      )}
      <div className={cx('vk-pool-card__header', large ? 'vk-pool-card__header--large' : 'vk-pool-card__header--compact')}>
        <button
          type="button"
          className="vk-pool-card__toggle"
          aria-expanded={expanded}
          aria-controls={bodyId}
          aria-label={poolName}
          onClick={onToggle}
        />
        <div className="vk-pool-card__head">
          {large ? (
            <div className="vk-pool-card__head-main">
              <div className="vk-pool-card__title-line">
                {avatar('md')}
                <span className="vk-pool-card__name vk-pool-card__name--large">{poolName}</span>
              </div>
              <div className="vk-pool-card__summary">{summary(true)}</div>
            </div>
          ) : (
            <div className="vk-pool-card__head-main vk-pool-card__head-main--compact">
              {avatar('sm')}
              <span className="vk-pool-card__name">{poolName}</span>
              <span className="vk-pool-card__summary vk-pool-card__summary--small">{summary(false)}</span>
            </div>
          )}
          <ChevronDown size={large ? 18 : 16} className="vk-chevron" data-open={expanded} aria-hidden="true" />
        </div>
      </div>
      <Collapse id={bodyId} expanded={expanded}>
        <div className="vk-pool-card-content">{children}</div>
      </Collapse>
    </div>
  );
}
