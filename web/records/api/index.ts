export * from './types';
export {
  HttpError,
  MalformedPageError,
  VaskmoorRiskControlError,
  createAbortError,
  isAbortError,
  redactUrl,
  redactUrlsInText,
  safeErrorText,
  throwIfAborted,
} from './errors';
export { appFetch, isInAppWebView } from './fetcher';
export {
  DEFAULT_USER_AGENT,
  abortableSleep,
  fetchAllCharPools,
  fetchAllGachaRecords,
  fetchAllWeaponPools,
  fetchBindingList,
  fetchCharPoolAllPages,
  fetchCharPoolRecords,
  fetchU8TokenByUid,
  fetchWeaponPoolAllPages,
  fetchWeaponPoolRecords,
  grantAppToken,
  isRiskControlBody,
  randomDelayMs,
} from './client';
