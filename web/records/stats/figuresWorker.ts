// The statistics worker: computes the page figures off the page's thread, one job at a time; a
// job that a newer one supersedes stops at its next step.
import { installSameOriginFetch } from '../../host/workerFetch';
import { workerReceiver, type FiguresMessage, type WorkerAnswer } from './figuresJob';

interface WorkerScope {
  onmessage: ((event: MessageEvent<FiguresMessage>) => void) | null;
  postMessage(message: WorkerAnswer, transfer: Transferable[]): void;
}

// The engine reads pool definitions with fetch, which cannot reach the application's files here.
installSameOriginFetch();

const scope = self as unknown as WorkerScope;
const receive = workerReceiver((answer, transfer) => scope.postMessage(answer, transfer ?? []));
scope.onmessage = (event) => receive(event.data);
