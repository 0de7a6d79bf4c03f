// The endpoints of the end-to-end build, whose local servers listen on ports chosen per run: the
// host reads the run's ports at start and hands the pages the moved addresses before any page
// script runs. Outside the program (a plain browser) the addresses stay as built.
import built from '@config/built-endpoints';

type Endpoints = typeof built;

declare global {
  interface Window {
    __QLMR_ENDPOINTS__?: Endpoints;
  }
}

const endpoints: Endpoints = (typeof window !== 'undefined' && window.__QLMR_ENDPOINTS__) || built;
export default endpoints;
