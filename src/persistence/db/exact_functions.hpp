#pragma once
// Exact decimal arithmetic inside SQLite statements, for figures that must be
// worked out and added up where the rows are (a trigger, a kept table's
// sums) and still come out to the last place as PostgreSQL's NUMERIC gives
// them. SQLite's own arithmetic on decimal texts is binary floating point
// (0.1 + 0.2 is 0.30000000000000004, and a SUM drifts further with every
// row), so the desktop's statements write these instead of + - * / and SUM:
//
//   exact_add(a, b), exact_sub(a, b), exact_mul(a, b)
//   exact_div(a, b)   NULL when b is zero, as "a / NULLIF(b, 0)"
//   exact_cmp(a, b)   -1, 0 or 1
//   exact_sum(x)      aggregate; NULL over no value, as SUM
//   exact_scaled(x)   x at four places (half away from zero, as a stored
//                     amount) times 10,000: a scaled amount
//   scaled_total(s)   aggregate of scaled amounts, exact; NULL over none
//   scaled_add(s, t), scaled_sub(s, t)   of two scaled amounts
//
// A scaled amount is SQLite's integer, or beyond the integers' 9.2e18 (an
// amount of 9.2e14 or more, or a sum of such) the whole number's decimal
// text, which those three read again exactly; a real beyond 2^53 is refused,
// since its last digits are lost. SUM and + over them would fail past the integers'
// range or go on in floating point, so the desktop's statements add scaled
// amounts with these.
//
// Arguments are decimal texts or integers (a real is read through its
// shortest text); NULL gives NULL. Results are decimal texts without
// trailing fraction zeros. They are the domain's Decimal (96 bits, up to 28
// fraction digits): sums, differences and products are exact; a quotient
// that does not end (a share of a value spread by quantity) is rounded to
// the nearest of the 28 or so digits the 96 bits hold, ties to even, once
// where it is made (PostgreSQL's quotient carries at least sixteen), far
// beyond the four places every figure is shown at. A text that is no
// decimal, or a result too large for 96 bits, fails the statement.
struct sqlite3;

namespace ferrovane::persistence::db {

// Registers the functions above on connection `db`; false when the engine
// refused one.
bool install_exact_functions(sqlite3* db);

}  // namespace ferrovane::persistence::db
