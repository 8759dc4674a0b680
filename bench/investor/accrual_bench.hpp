// The accrual run of the investor benchmark (accrual_bench.cpp), printed
// after the investment figures.
#pragma once

namespace ferrovane::bench {

void accrual_summary();

}  // namespace ferrovane::bench
