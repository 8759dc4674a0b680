// The seeded business the report tests run over: one trading year (2024) of
// a workspace with two branches, written as literal INSERT statements that
// run unchanged on SQLite and PostgreSQL, so the same figures can be asked
// of both back ends.
//
// What it holds:
//   - branches Main (MAIN) and North (NORTH); customers Amna Traders, Bilal
//     Stores, Chenab Builders; suppliers Sitara Mills, Tariq Imports;
//     employees Sana Saleem, Umar Farooq, Zara Khan;
//   - products Floor Tile and Wall Tile (template Tiles), Emulsion (template
//     Paint), Grout (no template, no unit profile), each with a cost price;
//   - every month one order at Main (the 5th: 10 Floor Tile at 12.50 and 2
//     Emulsion at 45.25; June with a discount of 15.50) for Amna in odd
//     months and Bilal in even ones, and one at North (the 20th: 4 Wall
//     Tile at 20 and 3 Grout at 0.10) for Chenab; a draft and a cancelled
//     order in November;
//   - their deliveries two days after the order with the sale rows of the
//     stock ledger at cost; December's Main order only dispatched, 6 of its
//     10 Floor Tiles; December's North order not delivered at all; May's
//     North order in two deliveries;
//   - payments allocated to the orders (January-November), a draft payment;
//     round-off charges (April at Main, two in March at North), a company
//     loading charge (March at Main), a customer delivery charge (February);
//   - the sales team: Sana on every Main order, Umar and Zara beside her in
//     January; Sana 60 and Umar 40 (product based) on every North order, and
//     Zara alone for the Wall Tile line of February's (its bill reference);
//   - a completed return of 2 Floor Tiles of July's order (restocked) and a
//     draft return;
//   - every quarter a purchase order at Main from Sitara (100 Floor Tile at
//     6, 10 Emulsion at 20) and one at North from Tariq (50 Wall Tile at 9,
//     100 Grout at 0.05, 20 Floor Tile at 6.50), received with their receipt
//     rows in the stock ledger, the last one at North only in part (30 of 50
//     Wall Tile, 2 damaged; no Floor Tile); a draft and a cancelled order;
//   - stock snapshots of both branches.
//
// Extending it: another area's rows (stock movements, transfers, staff,
// investors, ...) go in a function of that area's own file that returns
// more statements, run after seeded_business_rows(); they may refer to every
// id named here, and make their own with seeded_id() of a kind from 0x40 up
// (the kinds below 0x40 are this file's).
#pragma once

#include <string>
#include <vector>

namespace ferrovane::testing::seeded {

// The workspace, its owner and the piece unit: the ids of the commands'
// fixture (catalog_fixture.hpp), so the rows fit a signed-in engine too.
inline const std::string kTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
inline const std::string kOwner = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819204";
inline const std::string kUnitPc = "0190f5a2-6c1e-7a3b-9c4d-5e6f708193a1";

// A UUID text of this fixture: the kind (a byte) and a number.
std::string seeded_id(int kind, long number);

// The named rows.
inline const std::string kMainBranch = seeded_id(0x10, 1);
inline const std::string kNorthBranch = seeded_id(0x10, 2);
inline const std::string kAmna = seeded_id(0x11, 1);
inline const std::string kBilal = seeded_id(0x11, 2);
inline const std::string kChenab = seeded_id(0x11, 3);
inline const std::string kSitara = seeded_id(0x12, 1);
inline const std::string kTariq = seeded_id(0x12, 2);
inline const std::string kTilesTemplate = seeded_id(0x13, 1);
inline const std::string kPaintTemplate = seeded_id(0x13, 2);
inline const std::string kFloorTile = seeded_id(0x14, 1);
inline const std::string kWallTile = seeded_id(0x14, 2);
inline const std::string kEmulsion = seeded_id(0x14, 3);
inline const std::string kGrout = seeded_id(0x14, 4);
inline const std::string kSana = seeded_id(0x15, 1);
inline const std::string kUmar = seeded_id(0x15, 2);
inline const std::string kZara = seeded_id(0x15, 3);

// The sales order of a month (1..12) at Main ('A') or North ('B'), and the
// purchase order of a quarter (1..4).
std::string seeded_sales_order(int month, char branch);
std::string seeded_purchase_order(int quarter, char branch);

// The statements, in order. `with_base` adds the tenant, its owner and the
// piece unit, which the commands' fixture makes itself.
std::vector<std::string> seeded_business_rows(bool with_base);

}  // namespace ferrovane::testing::seeded
