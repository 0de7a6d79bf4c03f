export {
  CHECK_INTERVAL_MS,
  LAST_CHECKED_KEY,
  STARTUP_DELAY_MS,
  UpdateProvider,
  type DownloadProgress,
  type UpdateContext,
  type UpdateProviderProps,
  type UpdateStatus,
} from './UpdateProvider';
export { useUpdate } from './useUpdate';
export { UpdateToast } from './UpdateToast';
export { AboutPage } from './AboutPage';
export { BUILT_IN_VERSION, useAppVersion } from './useAppVersion';
