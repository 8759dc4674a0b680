#pragma once
// The application state: the one object through which commands reach the
// database and the business logic. Built once by the state set-up inside the
// bootstrap task, registered with the shell, and borrowed by every command
// that takes "state".
//
// The use-case services are grouped per area, one group per bundle, in the
// order below; each area fills its group's slots (reference-counted services
// holding reference-counted repositories that share the one database handle)
// as it is built. A command reaches its service through a fixed member.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/commands/context/context.hpp"
#include "desktop/state/initialize.hpp"
#include "platform/threads/async_lock.hpp"

namespace ferrovane::desktop::whatsapp {
struct LinkedWhatsappClient;
}

namespace ferrovane::desktop::shell {

struct SharedServices {};
struct CatalogServices {};
struct InventoryServices {};
struct FinanceServices {};
struct HrServices {};
struct TradingServices {};
struct InvestorServices {};
struct CustomerProgramServices {};
struct ReportingServices {};
struct LogisticsServices {};
struct ReturnsServices {};

struct AppState {
  // The environment configuration, the database handle and the device id
  // (see desktop/state/initialize.hpp).
  std::shared_ptr<state::LocalState> local;
  std::string device_id;
  // What the command engine reads of this state (device-id file, database
  // handle, cloud client, sync); filled by the state set-up.
  std::shared_ptr<const commands::CommandState> commands;

  // Bundles 1 to 11, in construction order.
  SharedServices shared;
  CatalogServices catalog;
  InventoryServices inventory;
  FinanceServices finance;
  HrServices hr;
  TradingServices trading;
  InvestorServices investor;
  CustomerProgramServices customer_programs;
  ReportingServices reporting;
  LogisticsServices logistics;
  ReturnsServices returns;
};

// Holders registered by the setup hook before the bootstrap runs; the
// WhatsApp and document commands fill them.
//
// The WhatsApp link: at most one running client, for one business. The lock
// serialises building, restoring and shutting it down (desktop/whatsapp/link.hpp).
struct WhatsappState {
  // Waited for without a thread (a command queues behind the one that holds
  // it, e.g. an unlink across its readiness wait).
  platform::threads::AsyncLock lock;
  std::shared_ptr<whatsapp::LinkedWhatsappClient> slot;
};

// One prepared PDF: the token handed to the front end, the file name and the
// bytes (shared, so that sending it does not copy them).
struct PreparedPdf {
  std::string token;
  std::string file_name;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

// The one prepared PDF of the process: each preparation replaces it, nothing
// empties it. Commands that take the argument "prepared" receive it.
struct PreparedPdfStore {
  std::mutex lock;
  std::optional<PreparedPdf> document;
};

}  // namespace ferrovane::desktop::shell
