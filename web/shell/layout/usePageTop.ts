import { useCallback, useRef } from 'react';

const pathOf = (locationKey: string) => locationKey.replace(/[?#][\s\S]*$/, '');

/**
 * The page area's scroll position across page changes: a page of another route opens at the top;
 * a change of the query or fragment alone keeps the place. Reset when the new page is drawn, so the
 * page that leaves does not jump during its exit.
 */
export function usePageTop(initialPath: string) {
  const area = useRef<HTMLElement>(null);
  const shownPath = useRef(initialPath);
  const onPageDrawn = useCallback((locationKey: string) => {
    const path = pathOf(locationKey);
    if (path === shownPath.current) return;
    shownPath.current = path;
    if (area.current) area.current.scrollTop = 0;
  }, []);
  return { area, onPageDrawn };
}
