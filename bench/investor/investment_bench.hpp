// The investment figures of the investor benchmark (investment_bench.cpp),
// printed after the equity figures.
#pragma once

#include "bench_support.hpp"

namespace ferrovane::bench {

void investment_summary(const Times& times);

}  // namespace ferrovane::bench
