// The change capture of the commands: enqueue_change and enqueue_entity
// (enqueue.hpp), row snapshots and payload normalisation (snapshot.hpp), the
// per-table rules (entity_rules.hpp), and related rows, allocations, audit
// rows and base versions (related_rows.hpp).
#pragma once

#include "desktop/sync/outbox_enqueue/enqueue.hpp"
#include "desktop/sync/outbox_enqueue/entity_rules.hpp"
#include "desktop/sync/outbox_enqueue/related_rows.hpp"
#include "desktop/sync/outbox_enqueue/snapshot.hpp"
