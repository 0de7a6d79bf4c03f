import { useEffect, useState } from 'react';

export const BUILT_IN_VERSION = '0.4.1';

/** The program's version: the built-in text until the host has answered. */
export function useAppVersion(): { version: string } {
  const [version, setVersion] = useState(BUILT_IN_VERSION);
  useEffect(() => {
    let mounted = true;
    // The only dynamic import of the pages: the build makes it the one lazily loaded chunk.
    import('../host/app')
      .then(({ getVersion }) => getVersion())
      .then((answer) => {
        if (mounted && typeof answer === 'string' && answer !== '') setVersion(answer);
      })
      .catch(() => undefined);
    return () => {
      mounted = false;
    };
  }, []);
  return { version };
}
