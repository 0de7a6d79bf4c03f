import type { ReactElement, ReactNode } from 'react';
import './CardHeading.css';

/** The icon, title and one-line description of a card header, with room for an action at the end. */
export function CardHeading({ icon, title, desc, children }: { icon: ReactElement; title: string; desc: string; children?: ReactNode }) {
  return (
    <div className="vk-card-heading">
      <span className="vk-card-heading__icon" aria-hidden="true">
        {icon}
      </span>
      <div className="vk-card-heading__text">
        <h2 className="vk-card-heading__title">{title}</h2>
        <p className="vk-card-heading__desc">{desc}</p>
      </div>
      {children}
    </div>
  );
}
