// The ledger figures of bench_reporting (ledger_bench.cpp): the party
// statement, the receivables aging and the cash book on a workspace of
// their own, printed as they are measured.
#pragma once

namespace ferrovane::bench::ledger {

void run_ledger_figures();

}  // namespace ferrovane::bench::ledger
