// Password strength (0 to 4) from a dictionary- and pattern-based estimator,
// loaded on first use: its dictionaries are large.
/** The shortest password accepted for a new account. */
export const MIN_PASSWORD_LENGTH = 12;
/** The lowest score a chosen password may have. */
export const MIN_PASSWORD_SCORE = 2;

export type Scorer = (password: string) => number;

let loading: Promise<Scorer> | null = null;

/**
 * The estimator, loaded once. A failed load is forgotten, so that the next
 * check tries again; a password is never judged by anything weaker.
 */
export function loadScorer(): Promise<Scorer> {
  if (!loading) {
    const attempt = (async () => {
      const [{ ZxcvbnFactory }, common, en] = await Promise.all([
        import("@zxcvbn-ts/core"),
        import("@zxcvbn-ts/language-common"),
        import("@zxcvbn-ts/language-en"),
      ]);
      const estimator = new ZxcvbnFactory({
        dictionary: { ...common.dictionary, ...en.dictionary },
        graphs: common.adjacencyGraphs,
        translations: en.translations,
      });
      return (password: string) => estimator.check(password).score;
    })();
    loading = attempt;
    attempt.catch(() => {
      if (loading === attempt) loading = null;
    });
  }
  return loading;
}
