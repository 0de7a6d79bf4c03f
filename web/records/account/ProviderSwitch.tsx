import { Server } from 'lucide-react';
import type { AccountProvider } from '../api';

export interface ProviderSwitchProps {
  provider: AccountProvider;
  /** The provider's display name. */
  name: string;
  onToggle: () => void;
}

/** Pill switch between the operator's mainland and global services. */
export function ProviderSwitch({ provider, name, onToggle }: ProviderSwitchProps) {
  const global = provider === 'gryphline';
  return (
    <button
      type="button"
      className="vk-provider-switch"
      data-provider={global ? 'gryphline' : 'hypergryph'}
      aria-pressed={global}
      title={global ? '切换至鹰角网络（国服）' : '切换至 GRYPHLINE（国际服）'}
      onClick={onToggle}
    >
      <Server size={14} aria-hidden="true" />
      <span className="vk-provider-switch__name">{name}</span>
      <span className="vk-provider-switch__track" aria-hidden="true">
        <span className="vk-provider-switch__knob" />
      </span>
    </button>
  );
}
