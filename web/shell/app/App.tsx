import { useEffect, useRef } from 'react';
import { BrowserRouter, Route, Routes, useNavigate } from 'react-router-dom';
import { TrayMenu } from '../../tray';
import { UpdateProvider } from '../../update';
import { MainLayout } from '../layout/MainLayout';
import { PAGE_ROUTES } from '../routes/pages';

/**
 * Replaces the location once. The page that leaves stays mounted through its exit animation and
 * sees the next location, so a redirect that followed every location would undo a click made then.
 */
function RedirectOnce({ to }: { to: string }) {
  const navigate = useNavigate();
  const done = useRef(false);
  useEffect(() => {
    if (done.current) return;
    done.current = true;
    navigate(to, { replace: true });
  }, [navigate, to]);
  return null;
}

/** The route table; a path outside it draws nothing at all. */
export function AppRoutes() {
  return (
    <Routes>
      <Route path="/tray-menu" element={<TrayMenu />} />
      <Route element={<MainLayout />}>
        <Route index element={<RedirectOnce to="/stats" />} />
        {PAGE_ROUTES.map(({ path, page: Page }) => (
          <Route key={path} path={path} element={<Page />} />
        ))}
      </Route>
    </Routes>
  );
}

export function App() {
  return (
    <BrowserRouter>
      <UpdateProvider>
        <AppRoutes />
      </UpdateProvider>
    </BrowserRouter>
  );
}
