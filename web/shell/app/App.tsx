import { BrowserRouter, Navigate, Route, Routes } from 'react-router-dom';
import { TrayMenu } from '../../tray';
import { UpdateProvider } from '../../update';
import { MainLayout } from '../layout/MainLayout';
import { PAGE_ROUTES } from '../routes/pages';

/** The route table; a path outside it draws nothing at all. */
export function AppRoutes() {
  return (
    <Routes>
      <Route path="/tray-menu" element={<TrayMenu />} />
      <Route element={<MainLayout />}>
        <Route index element={<Navigate to="/stats" replace />} />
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
