// The delivery use cases: read one or a page of deliveries, create a planned
// delivery for a sales order from its remaining quantities, edit its header,
// its lines or both, its notes and its proof of delivery.
//
// Lifecycle (domain/logistics/delivery_status.hpp): a delivery is born
// planned with a drawn number; its lines change only while it is planned,
// its header until it is delivered or cancelled, its proof of delivery in
// every status; dispatched, it leaves stock; delivered or cancelled, it is
// final.
//
// Each use case checks its permission first (a denial is LogisticsError
// Unauthorized carrying the code), then the request's own rules, then reads
// and writes with one audit row inside one transaction (the command's write
// transaction: every read of a write sees what it is about to change under
// the write lock). Lines are checked against the order inside it:
//   - every line names a live line of the delivery's sales order, of the
//     same product, with a quantity above zero (stored at four places);
//   - per order line, this delivery plus every other live delivery that is
//     not cancelled may carry at most the ordered stock quantity (equal
//     passes); two lines of one delivery on one order line are added up.
// A delivery charge (amount above zero and a payer) is kept as the order's
// charge line of kind delivery pointing at the delivery: created, changed or
// removed with it, mirrored as a DELIVERY_FREIGHT expense when the company
// bears it (the category found or created in the same transaction), and the
// order's tax and total worked out again from its lines and charges.
//
// The answer of a write is the delivery read back inside the transaction
// that wrote it, so a committed change is never answered as a failure.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/finance/expense_repository.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/logistics/delivery_repository.hpp"
#include "persistence/trading/sales_order_repository.hpp"
#include "records/logistics/delivery_records.hpp"

namespace ferrovane::application::logistics::deliveries {

using domain::shared::Uuid;
namespace rl = records::logistics;

inline constexpr std::string_view kRead = "delivery:read";
inline constexpr std::string_view kList = "delivery:list";
inline constexpr std::string_view kCreate = "delivery:create";
inline constexpr std::string_view kUpdate = domain::foundation::kDeliveryUpdate;

inline constexpr std::string_view kPodReferenceRequired = "POD reference is required.";
inline constexpr std::string_view kPodUrlScheme = "POD URL must start with http:// or https://";
inline constexpr std::string_view kReasonRequired = "Reason is required when voiding a delivery";

struct DeliveryServices {
  persistence::db::Executor& db;
  const persistence::logistics::DeliveryRepository& deliveries;
  const persistence::trading::SalesOrderRepository& orders;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  const persistence::finance::TransactionRepository& money;
  const persistence::finance::ExpenseRepository& expenses;
  const persistence::finance::ExpenseCategoryRepository& categories;
  std::function<void(std::string_view code)> check;
  // The branch rule: throws when the caller may not touch a delivery of this
  // source location (a no-op for a caller granted every location).
  std::function<void(const Uuid& location_id)> check_location;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

rl::DeliveryRecord get(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& id);
// Newest first; the filter's page when it has a limit (1..500).
std::vector<rl::DeliveryRecord> list(const DeliveryServices& s, const Uuid& tenant_id,
                                     const persistence::logistics::DeliveryFilter& filter);

rl::DeliveryRecord create(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& user_id,
                          const rl::CreateDeliveryRequest& request);
rl::DeliveryRecord update(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& user_id,
                          const rl::UpdateDeliveryRequest& request);
rl::DeliveryRecord update_full(const DeliveryServices& s, const Uuid& tenant_id,
                               const Uuid& user_id, const rl::UpdateDeliveryFullRequest& request);
rl::DeliveryRecord update_items(const DeliveryServices& s, const Uuid& tenant_id,
                                const Uuid& user_id, const rl::UpdateDeliveryItemsRequest& request);
rl::DeliveryRecord update_notes(const DeliveryServices& s, const Uuid& tenant_id,
                                const Uuid& user_id, const Uuid& id, const std::string& notes);
// The reference (required, not blank) and an optional http(s) link; adds a
// "pod_saved" entry to the trail under the actor's name.
rl::DeliveryRecord save_pod(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const std::string& actor_name, const Uuid& id,
                            const std::string& pod_reference,
                            const std::optional<std::string>& pod_url);

// ---- the road of a delivery ----------------------------------------------
// Each checks "delivery:update" (create_and_dispatch "delivery:create" too),
// then that the stored delivery's source location is the caller's branch,
// then its status inside the transaction (the version of the row read is
// the one written over: a change in between is "version mismatch"). The
// trail entries carry `actor_name`.

// Planned to dispatched, with a driver: each line with a quantity leaves
// stock at the source location as a "sale" movement at its product's
// inbound cost (through the one posting road: ledger rows and on-hand
// snapshots), the order lines' shipped quantities rise (refused beyond what
// is ordered, every line of the delivery added up; a line no longer on the
// order is refused), a confirmed order's reservations are worked out again
// at its location. A cancelled order cannot be shipped.
rl::DeliveryRecord dispatch(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& user_id,
                            const std::string& actor_name, const Uuid& id);
// Creation or full edit and dispatch in one transaction: a failed dispatch
// leaves nothing of either. A request without a driver is refused first.
rl::DeliveryRecord create_and_dispatch(const DeliveryServices& s, const Uuid& tenant_id,
                                       const Uuid& user_id, const std::string& actor_name,
                                       const rl::CreateDeliveryRequest& request);
rl::DeliveryRecord update_and_dispatch(const DeliveryServices& s, const Uuid& tenant_id,
                                       const Uuid& user_id, const std::string& actor_name,
                                       const rl::UpdateDeliveryFullRequest& request);
// Dispatched to delivered: every line delivered in full, the salesmen's
// commission earned once per delivery (and for delivered siblings still
// without theirs); a confirmed order takes the delivery date, and becomes
// completed when its other deliveries are final and every product line is
// shipped in full.
rl::DeliveryRecord deliver(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& user_id,
                           const std::string& actor_name, const Uuid& id);
// Planned to cancelled with a reason (not blank; checked before anything
// else): the delivery's charge leaves the order, whose total may not fall
// below its allocated payments. Nothing moves in stock.
rl::DeliveryRecord cancel(const DeliveryServices& s, const Uuid& tenant_id, const Uuid& user_id,
                          const std::string& actor_name, const Uuid& id,
                          const std::optional<std::string>& reason);
// Sets (a live driver of the tenant, active or not) or removes the driver of
// a planned or dispatched delivery; its vehicle becomes the driver's.
rl::DeliveryRecord assign_driver(const DeliveryServices& s, const Uuid& tenant_id,
                                 const Uuid& user_id, const std::string& actor_name, const Uuid& id,
                                 const std::optional<Uuid>& driver_id);

// The label of a delivery's charge line from its number and note (trimmed):
// none without either; the note alone without a number; the number alone
// without a note; the note when it starts with the number; else
// "<number>: <note>".
std::optional<std::string> charge_label(const std::optional<std::string>& delivery_number,
                                        const std::optional<std::string>& note);

// The snake_case image of a stored delivery row (every key, null when
// absent): the after state of the edits' audit rows.
nlohmann::json delivery_row_image(const persistence::logistics::DeliveryRow& row);

}  // namespace ferrovane::application::logistics::deliveries
