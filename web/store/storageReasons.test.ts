import { describe, expect, it } from 'vitest';
import { storageProblem } from './storageReasons';
import { OTHER_FAILURES, STORAGE_FAILURES } from './testing/storageFailures';

describe('storage reasons', () => {
  it.each(STORAGE_FAILURES)('%s is %s', (err, problem) => {
    expect(storageProblem(err)).toBe(problem);
  });

  it.each(OTHER_FAILURES)('%s is no storage failure', (err) => {
    expect(storageProblem(err)).toBeNull();
  });
});
