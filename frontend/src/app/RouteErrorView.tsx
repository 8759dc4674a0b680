// Shown when a page fails to load or render: the decoded error over a retry button.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { useRouteError } from "react-router";
import { useTranslation } from "react-i18next";
import { AlertTriangle } from "lucide-react";
import { errorText } from "../ipc/errors";
import { Button, Card } from "../components/ui";
import { MissingPageError } from "./pages";
import { reportFrontendError } from "./errorReporting";

export function ErrorPanel({ error }: { error: unknown }) {
  const { t } = useTranslation("common");
  const text =
    error instanceof MissingPageError
      ? t("routeError.missingExport", { page: error.page })
      : errorText(error);
  return (
    <div className="flex h-full items-center justify-center p-6">
      <Card className="max-w-md text-center">
        <AlertTriangle className="mx-auto mb-3 h-8 w-8 text-danger" aria-hidden />
        <h1 className="mb-2 text-lg font-semibold">{t("routeError.title")}</h1>
        <p className="mb-5 text-sm text-muted">{text}</p>
        <Button onClick={() => window.location.reload()}>{t("actions.retry")}</Button>
      </Card>
    </div>
  );
}

export function RouteErrorView() {
  const error = useRouteError();
  return <ErrorPanel error={error} />;
}

/** Catches a page that fails while rendering and reports it by kind. */
export class PageErrorBoundary extends Component<{ children: ReactNode }, { error: unknown }> {
  state = { error: null as unknown };
  static getDerivedStateFromError(error: unknown) {
    return { error };
  }
  componentDidCatch(_error: unknown, _info: ErrorInfo) {
    reportFrontendError("page_render");
  }
  render() {
    if (this.state.error) return <ErrorPanel error={this.state.error} />;
    return this.props.children;
  }
}
