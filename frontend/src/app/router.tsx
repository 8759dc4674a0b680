// The route table: pages outside the signed-in frame, then the signed-in
// frame behind the session guard, the permission gate and the shell.
import { Suspense, type ReactNode } from "react";
import { createBrowserRouter, Navigate, Outlet, useLocation, type RouteObject } from "react-router";
import { SessionGuard } from "./SessionGuard";
import { RouteErrorView, PageErrorBoundary } from "./RouteErrorView";
import { useDocumentTitle } from "./documentTitle";
import { SIGNED_IN_ROUTES, pageComponent } from "./pages";
import { AppShell } from "../shell/AppShell";
import { LoginPage } from "../pages/LoginPage";
import { WelcomeSetupPage } from "../pages/WelcomeSetupPage";
import { TenantStatusPage } from "../pages/TenantStatusPage";
import { NotFoundPage } from "../pages/NotFoundPage";
import { FixturesPage } from "../pages/FixturesPage";
import { Spinner } from "../components/ui";

function Root() {
  useDocumentTitle();
  return <Outlet />;
}

/** "/en/..." is an old form of the same path. */
function StripLanguagePrefix() {
  const { pathname, search, hash } = useLocation();
  const rest = pathname.replace(/^\/en(?=\/|$)/, "") || "/";
  return <Navigate to={`${rest}${search}${hash}`} replace />;
}

function Lazy({ name }: { name: string }): ReactNode {
  const Page = pageComponent(name);
  return (
    <PageErrorBoundary>
      <Suspense fallback={<Spinner />}>
        <Page />
      </Suspense>
    </PageErrorBoundary>
  );
}

function SignedInFrame() {
  return (
    <SessionGuard>
      <AppShell />
    </SessionGuard>
  );
}

export const routes: RouteObject[] = [
  {
    element: <Root />,
    errorElement: <RouteErrorView />,
    children: [
      { path: "/en", element: <StripLanguagePrefix /> },
      { path: "/en/*", element: <StripLanguagePrefix /> },
      { path: "/_bones", element: <FixturesPage /> },
      { path: "/welcome", element: <WelcomeSetupPage /> },
      { path: "/tenant-status/:status", element: <TenantStatusPage /> },
      { path: "/tenant-blocked", element: <Navigate to="/tenant-status/pending" replace /> },
      { path: "/login", element: <LoginPage /> },
      {
        path: "/",
        element: <SignedInFrame />,
        errorElement: <RouteErrorView />,
        children: [
          ...SIGNED_IN_ROUTES.map(([path, name]) =>
            path === ""
              ? { index: true, element: <Lazy name={name} /> }
              : { path, element: <Lazy name={name} /> },
          ),
          { path: "*", element: <NotFoundPage /> },
        ],
      },
    ],
  },
];

export function createAppRouter() {
  return createBrowserRouter(routes);
}
