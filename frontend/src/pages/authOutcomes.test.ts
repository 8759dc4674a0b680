import { describe, expect, it } from "vitest";
import {
  checkWorkspaceId,
  isUsefulContactHint,
  loginRefusalEffect,
  lookupFailureEffect,
  provisionErrorText,
} from "./authOutcomes";
import { parseDraft } from "./welcomeDraft";
import { setupSchema } from "./WelcomeSetupPage";

const t = (key: string) => `<${key}>`;

describe("sign-in outcomes", () => {
  it.each([
    ["ACCOUNT_INACTIVE", { kind: "status", path: "/tenant-status/pending" }],
    ["TENANT_PENDING_ACTIVATION", { kind: "status", path: "/tenant-status/pending" }],
    ["TENANT_SUSPENDED", { kind: "status", path: "/tenant-status/suspended" }],
    ["TENANT_DEACTIVATED", { kind: "status", path: "/tenant-status/deactivated" }],
    ["TENANT_NOT_SELECTED", { kind: "workspaceStep" }],
    ["INVALID_CREDENTIALS", { kind: "text", key: "login.errors.invalidCredentials" }],
    ["USER_NOT_FOUND", { kind: "text", key: "login.errors.invalidCredentials" }],
    ["ACCOUNT_LOCKED", { kind: "text", key: "login.errors.accountLocked" }],
    ["DESKTOP_LOGIN_FORBIDDEN", { kind: "text", key: "login.errors.desktopForbidden" }],
    ["NETWORK_ERROR", { kind: "text", key: "login.errors.network" }],
    ["AUTH_ERROR", { kind: "text", key: "login.errors.generic" }],
    [undefined, { kind: "text", key: "login.errors.generic" }],
  ] as const)("%s", (code, effect) => {
    expect(loginRefusalEffect(code)).toEqual(effect);
  });

  it.each([
    [
      { code: "NOT_FOUND", message: "" },
      { kind: "text", key: "workspace.errors.notFound" },
    ],
    [
      { code: "VALIDATION", message: "" },
      { kind: "text", key: "workspace.errors.format" },
    ],
    [
      { code: "TENANT_SUSPENDED", message: "" },
      { kind: "status", path: "/tenant-status/suspended" },
    ],
    [
      "Command foundation_resolve_tenant_slug not found",
      { kind: "text", key: "workspace.errors.generic" },
    ],
  ] as const)("lookup failure %j", (error, effect) => {
    expect(lookupFailureEffect(error)).toEqual(effect);
  });

  it.each([
    ["  Tile-Hub ", { value: "tile-hub" }],
    ["", { errorKey: "workspace.errors.required" }],
    ["tile_hub", { errorKey: "workspace.errors.format" }],
  ] as const)("workspace id %j", (raw, result) => {
    expect(checkWorkspaceId(raw)).toEqual(result);
  });

  it("ignores contact hints that add nothing", () => {
    expect(
      [
        "",
        "  ",
        "Contact your platform operator",
        " CONTACT YOUR PLATFORM OPERATOR ",
        "Call Sam",
      ].map(isUsefulContactHint),
    ).toEqual([false, false, false, false, true]);
  });
});

describe("provisioning", () => {
  it.each([
    [{ code: "SLUG_TAKEN", message: "x" }, "<welcome.provisionErrors.SLUG_TAKEN>"],
    [{ code: "INTERNAL", message: "stack" }, "<welcome.provisionErrors.unexpected>"],
    [{ code: "MISSING_IDEMPOTENCY_KEY", message: "x" }, "<welcome.provisionErrors.unexpected>"],
    [{ code: "WEIRD", message: "Server says no" }, "Server says no"],
    [{ code: "WEIRD", message: " " }, "<welcome.provisionErrors.fallback>"],
    [null, "<welcome.provisionErrors.fallback>"],
  ] as const)("%j", (error, text) => {
    expect(provisionErrorText(error, t)).toBe(text);
  });

  const valid = {
    provisionCode: "123456",
    companyName: "Tile Hub",
    slug: "tile-hub",
    currencyCode: "PKR",
    timezone: "Asia/Karachi",
    locale: "en-PK",
    ownerFullName: "Sara Khan",
    ownerEmail: " sara@example.com ",
    ownerPassword: "correct horse battery",
  };
  const issuesWith = async (scorer: () => Promise<(pw: string) => number>, change = {}) => {
    const r = await setupSchema(scorer).safeParseAsync({ ...valid, ...change });
    return r.success ? [] : r.error.issues.map((i) => `${i.path.join(".")}:${i.message}`);
  };
  const issues = (change: Partial<typeof valid>, score = 4) =>
    issuesWith(async () => () => score, change);

  it.each([
    [{}, 4, []],
    [{ provisionCode: "12345" }, 4, ["provisionCode:provisionCode.format"]],
    [{ provisionCode: "" }, 4, ["provisionCode:provisionCode.required"]],
    [{ slug: "a" }, 4, ["slug:welcome.errors.slugFormat"]],
    [{ slug: "Tile_Hub" }, 4, ["slug:welcome.errors.slugFormat"]],
    [{ companyName: "  " }, 4, ["companyName:welcome.errors.companyRequired"]],
    [{ ownerEmail: "nope" }, 4, ["ownerEmail:welcome.errors.ownerEmail"]],
    [{ ownerPassword: "elevenchars" }, 4, ["ownerPassword:welcome.errors.passwordShort"]],
    [{}, 1, ["ownerPassword:welcome.errors.passwordWeak"]],
    [
      { provisionCode: "1", slug: "a" },
      4,
      ["provisionCode:provisionCode.format", "slug:welcome.errors.slugFormat"],
    ],
  ] as const)("checks %j (score %d)", async (change, score, expected) => {
    expect(await issues(change, score)).toEqual(expected);
  });

  it("judges the password by the estimator alone, waiting while it loads", async () => {
    // Long, with every character class: a guess from length and classes would pass it.
    const ownerPassword = "Password1234!";
    let finish: (scorer: (pw: string) => number) => void = () => undefined;
    const loading = new Promise<(pw: string) => number>((resolve) => (finish = resolve));
    let settled = false;
    const result = issuesWith(() => loading, { ownerPassword }).then((found) => {
      settled = true;
      return found;
    });
    await new Promise((r) => setTimeout(r, 20));
    expect(settled).toBe(false);
    finish(() => 1);
    expect(await result).toEqual(["ownerPassword:welcome.errors.passwordWeak"]);
  });

  it("refuses a password it cannot judge, and scores no short one", async () => {
    const failed = () => Promise.reject(new Error("chunk failed to load"));
    expect(await issuesWith(failed, { ownerPassword: "Password1234!" })).toEqual([
      "ownerPassword:welcome.errors.passwordUnchecked",
    ]);
    expect(await issuesWith(failed, { ownerPassword: "short" })).toEqual([
      "ownerPassword:welcome.errors.passwordShort",
    ]);
  });

  it("reads only the text fields of the stored form copy", () => {
    expect(
      parseDraft(
        JSON.stringify({ companyName: "A", slug: 5, provisionCode: "123456", ownerPassword: "pw" }),
      ),
    ).toEqual({ companyName: "A" });
    expect(parseDraft("{broken")).toEqual({});
    expect(parseDraft("[1]")).toEqual({});
    expect(parseDraft(null)).toEqual({});
  });
});
