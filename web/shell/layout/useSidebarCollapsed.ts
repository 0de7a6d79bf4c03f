import { useState } from 'react';
import { getSidebarCollapsed, setSidebarCollapsed } from '../../store';

/** The sidebar's collapsed state, read once from the stored setting and stored on every flip. */
export function useSidebarCollapsed(): [collapsed: boolean, toggle: () => void] {
  const [collapsed, setCollapsed] = useState(getSidebarCollapsed);
  const toggle = () => {
    setCollapsed(!collapsed);
    setSidebarCollapsed(!collapsed);
  };
  return [collapsed, toggle];
}
