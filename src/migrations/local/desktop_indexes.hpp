#pragma once
// The desktop's own indexes over shared tables: local only, never
// synchronised, created after the shared migrations on every start (each
// statement is idempotent), so that a query the shared schema has no index
// for does not scan its table on every call. Among them the product search
// index (a trigram full-text table over products.sku and products.name kept
// by triggers), built from the table whenever it is missing or incomplete.
#include <chrono>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/db/executor.hpp"
#include "persistence/db/pool.hpp"

namespace ferrovane::migrations::local {

std::span<const std::string_view> desktop_index_statements();

// Whether `name` is that of a kept table of an earlier form a start set
// aside to be freed in the background, or of one of its indexes: objects
// that hold no code, which the next start frees.
bool set_aside_object(std::string_view name);

// How the kept tables that take long to make (the order search, the
// ledger's entry counts, the stock month sums, the party balances, the
// recognised sale lines and the tables kept from them, the booked spans, the
// salesperson orders, the paid amounts, the booked lines) are made when they
// are not complete: at once, each in one transaction, or made empty (one of
// an earlier form set aside to be freed; one whose tables are as written
// and only its triggers differ kept as it is) and noted, then filled by
// build_kept_chunk beside the running program while their readers read the
// documents.
enum class KeptBuilds { at_once, in_background };

// Runs every statement whose table exists, on the desktop's SQLite database,
// and builds the product search index when it is not complete; throws
// db::Error.
void create_desktop_indexes(persistence::db::Executor& db, KeptBuilds builds = KeptBuilds::at_once);

// A kept table being filled in the background: its name, the keys it is
// made by (sales orders, or the products of the ledger's entries, the
// parties, the searched rows) done of the total there were when it was
// noted, the seconds its chunks took so far, and whether it is filled
// (while another is not).
struct KeptBuild {
  std::string table;
  std::int64_t done = 0;
  std::int64_t total = 0;
  double seconds = 0;
  bool finished = false;
};

// Whether a tenant's kept rows are noted as made on other days than its
// zone now gives (its zone changed since they were made): the kept tables
// are then not complete, and create_desktop_indexes makes them afresh.
bool kept_tables_stale(persistence::db::Executor& db);

// The kept tables being filled, in the order they are filled, with those
// filled since the start while another still is; none once all are.
std::vector<KeptBuild> kept_builds(persistence::db::Executor& db);

// How much one chunk may take: at most `orders` keys (sales orders for the
// tables made by orders), and keys whose lines add up to at most `lines`
// (an order's lines, a product's entries, a party's orders and payments, a
// searched row one; a key of none counts as one); the first key is taken
// whatever its lines. `limit`, when not zero, is the longest the chunk may
// hold the write gate for, from its begin to its commit: a chunk still
// working then is interrupted and taken back whole (KeptChunk::overran).
// `warm`: the chunk's statements first run in a read transaction, the write
// gate not held, and are taken back, so that the chunk then finds its pages
// read (for the kept tables whose chunks are made apart).
struct KeptChunkSize {
  std::int64_t lines = std::numeric_limits<std::int64_t>::max();
  std::int64_t orders = std::numeric_limits<std::int64_t>::max();
  std::chrono::milliseconds limit{0};
  bool warm = false;
};

// What one chunk did: the build it went on with, how many keys it made
// again and their lines (as KeptChunkSize counts them), whether that build
// is finished and whether any is left. A chunk that freed rows of a table
// of an earlier form set aside at start names that table, the rows it
// deleted as its lines, and is finished when it dropped the table. A chunk
// that overran its limit did nothing: it names the keys (or rows) it had
// taken, which a smaller chunk takes again.
struct KeptChunk {
  std::string build;
  std::int64_t orders = 0;
  std::int64_t lines = 0;
  bool finished = false;
  bool more = false;
  bool freeing = false;
  bool overran = false;
  // How long it waited for the write gate, and how long its commit took
  // once its work was done (its pages written to the log, and a checkpoint
  // when the commit made one).
  std::chrono::nanoseconds waited{0};
  std::chrono::nanoseconds committing{0};
  // Its work, from its begin until its commit or its interruption, and of
  // one that overran, from its interruption until it was taken back.
  std::chrono::nanoseconds working{0};
  std::chrono::nanoseconds taking_back{0};
  // Reading its pages beforehand, the gate not held (KeptChunkSize::warm).
  std::chrono::nanoseconds warming{0};
  // The rows its statements and their triggers inserted, updated or
  // deleted (none where a chunk made again rows that were right).
  std::int64_t changed = 0;
};

// What the next chunk goes on with: a table set aside at start, freed
// first, or the first kept table being filled; empty when nothing is left.
std::string next_kept_chunk(persistence::db::Executor& db);

// Frees up to `size.lines` rows of the first table set aside at start
// (dropping it once it is empty) or, when none is left, makes the rows of
// the next keys of the first kept table being filled, as many as `size`
// holds, in one write transaction on `pool`; the chunk that finds no key
// left after those it takes finishes it. Throws db::Error (a Busy one when
// the write gate stayed taken).
KeptChunk build_kept_chunk(persistence::db::Pool& pool, KeptChunkSize size);

// Reads what the chunk build_kept_chunk would make next reads, in a read
// transaction that writes nothing to the file and is taken back
// (KeptChunkSize::warm), for the kept tables whose chunks are made apart;
// nothing for the others. Never throws: whatever it cannot read the chunk
// reads itself.
void read_kept_chunk(persistence::db::Pool& pool, KeptChunkSize size);

}  // namespace ferrovane::migrations::local
