// The empty workspace's fake answers against the answers the pages are typed to read: every
// command the application calls as `invoke<T>("name", ...)` is answered in the shape T declares,
// as the real command answers an empty workspace (a list empty, a page of a list with no rows),
// or the page under test reads a shape it never meets in the program.
import path from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";
import { emptyWorkspace } from "./emptyWorkspace";

type Shape = "list" | "page" | "record" | "anything";

const ROOT = path.resolve(__dirname, "../..");

/** The shape of one declared answer type: a list, a list's page (its rows under `items`), else a record. */
function shapeOf(checker: ts.TypeChecker, type: ts.Type): Shape {
  const parts = (type.isUnion() ? type.types : [type]).filter(
    (t) => !(t.flags & (ts.TypeFlags.Null | ts.TypeFlags.Undefined | ts.TypeFlags.Void)),
  );
  if (parts.length === 0) return "record";
  if (
    parts.some(
      (t) => t.flags & (ts.TypeFlags.Any | ts.TypeFlags.Unknown | ts.TypeFlags.TypeParameter),
    )
  )
    return "anything";
  if (parts.every((t) => checker.isArrayType(t) || checker.isTupleType(t))) return "list";
  const items = parts.length === 1 ? parts[0].getProperty("items") : undefined;
  if (
    items &&
    !(items.flags & ts.SymbolFlags.Optional) &&
    checker.isArrayType(checker.getTypeOfSymbol(items)) &&
    !parts[0].getProperty("id")
  )
    return "page";
  return "record";
}

/** Each command called with a literal name and its declared answer shapes, from the sources. */
function typedCommands(): Map<string, Set<Shape>> {
  const config = ts.getParsedCommandLineOfConfigFile(path.join(ROOT, "tsconfig.json"), undefined, {
    ...ts.sys,
    onUnRecoverableConfigFileDiagnostic: () => undefined,
  });
  if (!config) throw new Error("tsconfig.json unreadable");
  const sources = config.fileNames.filter((f) => !/\.test\.tsx?$|\/src\/test\//.test(f));
  const program = ts.createProgram(sources, config.options);
  const checker = program.getTypeChecker();
  const found = new Map<string, Set<Shape>>();
  const visit = (node: ts.Node) => {
    if (
      ts.isCallExpression(node) &&
      ts.isIdentifier(node.expression) &&
      node.expression.text === "invoke" &&
      node.arguments.length > 0 &&
      ts.isStringLiteralLike(node.arguments[0])
    ) {
      const signature = checker.getResolvedSignature(node);
      const answer =
        signature &&
        checker.getTypeArguments(
          checker.getReturnTypeOfSignature(signature) as ts.TypeReference,
        )[0];
      if (answer) {
        const name = node.arguments[0].text;
        found.set(name, (found.get(name) ?? new Set()).add(shapeOf(checker, answer)));
      }
    }
    ts.forEachChild(node, visit);
  };
  for (const file of program.getSourceFiles())
    if (!file.isDeclarationFile && sources.includes(file.fileName)) visit(file);
  return found;
}

/** What is wrong with the fake's answer for a command declared `shape`; "" for nothing. */
function misfit(shape: Shape, answer: unknown): string {
  const list = Array.isArray(answer);
  if (shape === "list" && !list) return `answers ${JSON.stringify(answer)} for a list`;
  if (shape !== "list" && list) return `answers a list for a ${shape}`;
  if (
    shape === "page" &&
    !(
      typeof answer === "object" &&
      answer !== null &&
      Array.isArray((answer as { items?: unknown }).items)
    )
  )
    return `answers ${JSON.stringify(answer)} for a list's page`;
  return "";
}

describe("the empty workspace's fake answers", () => {
  it("are of the shape each command's typed call declares", async () => {
    const commands = typedCommands();
    // The sources were read: the list's page of orders among them.
    expect(commands.get("trading_list_sales_orders_page")).toEqual(new Set(["page"]));
    const faults: string[] = [];
    for (const [name, shapes] of commands) {
      if (name.startsWith("plugin:")) continue;
      const answer = await emptyWorkspace[name]({});
      for (const shape of shapes) {
        if (shape === "anything") continue;
        const fault = misfit(shape, answer);
        if (fault) faults.push(`${name} ${fault}`);
      }
    }
    expect(faults).toEqual([]);
  }, 60_000);
});
