// The rules every report keeps, in the statements here and in the executors
// of application/reporting alike. They are numbered once, here; the headers
// of both layers name them by number ("rule 1") instead of saying them again.
//
// Rule 1. Sums are exact, never SQLite's floating point. SQLite's SUM over
//   stored decimal texts adds binary floating-point numbers, so no statement
//   sums an amount or a quantity that way. A sum is a scaled sum: each value
//   times 10,000, rounded to a whole number (on SQLite from the decimal text
//   itself, never through a double), summed as a whole number (a NUMERIC on
//   PostgreSQL; on SQLite by scaled_total, which goes on past SQLite's
//   integers where its SUM would fail), written by scaled_term / scaled_sum /
//   scaled_total (statements.hpp), ordered by with scaled_descending, and
//   named `*_scaled`; it is read back as a four-place decimal by
//   finance::unscale (cells::scaled in the executors). Any other figure is
//   an exact Decimal addition in C++.
//
// Rule 2. Both back ends give the same reply to the last byte. Every cell a
//   statement gives is a text or NULL (CAST ... AS TEXT where the column is
//   not a text); a stored amount is read through the decimal reader (SQLite
//   gives back a stored 0.1000 as 0.1); an instant is written as its RFC 3339
//   text in UTC to the millisecond. Where the dialects differ, the statement
//   is chosen by db::BackendKind, never the figure. The equality tests run
//   the same fixture on SQLite and PostgreSQL and compare cells and figures.
//
// Rule 3. Four places. Amounts and quantities, in cells and in figures, are
//   written with exactly four fraction digits: a figure worked out here cuts
//   further digits (shaping::cut_to_four_places), a stored amount read into
//   a cell rounds them half to even (cells::rounded_four_places). Shares and
//   margins of the net-profit reports are percentages with two places.
//
// Rule 4. A list stops at its cap, and its figures come from all its rows.
//   A list report reads at most the row cap (10,000 rows, statements.hpp's kRowCap, which
//   cells::kRowCap is; `cap` is the statement's LIMIT) and says so ("capped"). Its totals, tiles
//   and closing balances are then taken from every row of the range (a totals statement, or the
//   same read without a cap), never from the rows kept.
//
// Rule 5. Ranges are closed ranges of days. A report's range includes both
//   its first and its last day; where instants are compared, the statement
//   binds the start of the first day and of the day after the last.
//
// Rule 6. Reports only read, statement by statement on the handle given,
//   outside any transaction. Their failures are CustomerProgramsError:
//   Validation for a parameter, Repository for the database and for a value
//   that does not read.
#pragma once
