// The statistics worker: computes the page figures off the page's thread, one job at a time; a
// job that a newer one supersedes stops at its next step.
import { installSameOriginFetch } from '../../host/workerFetch';
import { runFiguresJob, type FiguresAnswer, type FiguresJob } from './figuresJob';

interface WorkerScope {
  onmessage: ((event: MessageEvent<FiguresJob>) => void) | null;
  postMessage(message: FiguresAnswer, transfer: Transferable[]): void;
}

// The engine reads pool definitions with fetch, which cannot reach the application's files here.
installSameOriginFetch();

const scope = self as unknown as WorkerScope;
let latest = 0;
scope.onmessage = (event) => {
  const { id } = event.data;
  latest = id;
  void runFiguresJob(event.data, (answer, transfer) => scope.postMessage(answer, transfer ?? []), () => latest !== id);
};
