// The driver commands through the real engine on a migrated SQLCipher file:
// drawn codes, the partial update and its outbox base, the delete refusals
// and the tombstone, permissions and ids in any standard form.
#include <regex>

#include "delivery_fixture.hpp"

namespace ferrovane::testing {
namespace {

// Runs the logistics commands by name and checks their effects through the returned JSON, the
// ordered outbox rows and direct SQL counts. Steps within a test build on each other: versions
// carry over from one update to the next, and clear_outbox runs before the step whose rows are
// compared, so that setup writes stay out of the list. The text in kGenericDriver is expected with
// both DRIVER_NOT_FOUND and CONFLICT, so only the error code tells those refusals apart.
constexpr std::string_view kGenericDriver =
    "An unexpected error occurred. Please contact support if this persists.";

class DriverTest : public DeliveryCommands {};

TEST_F(DriverTest, CreateDrawsCodesAndListShowsEveryLiveDriverByName) {
  clear_outbox();
  const auto zed = driver("Zed", {{"phone", "0300"}, {"licenseExpiry", "2027-02-28"}});
  const auto amir = driver("Amir");
  // Any four digits may stand in the middle, but the last digit must be 1 or 2: DRV-1234-00002
  // passes, DRV-1234-00003 does not.
  const std::regex code(R"(DRV-\d{4}-0000[12])");
  EXPECT_TRUE(std::regex_match(zed["code"].get<std::string>(), code));
  EXPECT_NE(zed["code"], amir["code"]);
  EXPECT_EQ(zed["status"], "active");
  EXPECT_EQ(zed["version"], 0);
  EXPECT_EQ(zed["licenseExpiry"], "2027-02-28");
  // Amir was created with a name only, so a phone or licenseExpiry key returned as null would push
  // the count past 8.
  EXPECT_EQ(amir.size(), 8u) << "absent values are left out: " << amir.dump();
  EXPECT_EQ(outbox(), (std::vector<std::string>{"drivers create 0", "audit_logs create 0",
                                                "drivers create 0", "audit_logs create 0"}));
  // Zed is created first and made inactive before listing, so a list in creation order, or one
  // that drops inactive drivers, would fail below.
  ok("logistics_update_driver",
     {{"id", zed["id"]}, {"req", {{"status", "inactive"}, {"version", 0}}}});
  const auto listed = ok("logistics_list_drivers");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["name"], "Amir");
  EXPECT_EQ(listed[1]["status"], "inactive");
  EXPECT_EQ(failed("logistics_create_driver", {{"req", {{"name", " "}}}}),
            error("VALIDATION", "Driver name is required"));
}

TEST_F(DriverTest, UpdatePatchesAndRecordsTheStoredVersionAsItsBase) {
  const auto d = driver("Amir", {{"phone", "0300"}});
  const std::string id = d["id"];
  // Moves the row from version 0 to 1, which makes the version 0 sent by the next update stale.
  ok("logistics_update_driver", {{"id", id}, {"req", {{"notes", "nights"}, {"version", 0}}}});
  clear_outbox();
  // A stale request version still applies to the stored row; its outbox
  // base is the version the row had, not the request's.
  std::string upper = id;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  const auto updated = ok(
      "logistics_update_driver",
      {{"id", upper}, {"req", {{"phone", nullptr}, {"vehicleNumber", "LEA-1"}, {"version", 0}}}});
  // Two updates have applied, 0 to 1 and 1 to 2, so the outbox base expected below is 1.
  EXPECT_EQ(updated["version"], 2);
  EXPECT_EQ(updated["phone"], "0300") << "null keeps the stored value";
  EXPECT_EQ(updated["vehicleNumber"], "LEA-1");
  EXPECT_EQ(updated["notes"], "nights");
  EXPECT_EQ(outbox(), (std::vector<std::string>{"drivers update 1", "audit_logs create 0"}));
  // Searches by the id as first returned, although the update sent it in upper case; a row stored
  // under the caller's spelling would give 0.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE record_id = $1", {id}), 1);

  const auto other = driver("Bano");
  EXPECT_EQ(failed("logistics_update_driver",
                   {{"id", other["id"]}, {"req", {{"code", d["code"]}, {"version", 0}}}}),
            error("CONFLICT", "A record with this unique identifier or value already exists."));
  EXPECT_EQ(failed("logistics_update_driver",
                   {{"id", Uuid::new_v4().to_string()}, {"req", {{"version", 0}}}}),
            error("DRIVER_NOT_FOUND", kGenericDriver));
  EXPECT_EQ(failed("logistics_get_driver", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  // The update after this call is expected to be refused for driver:update, so the listed
  // permission is the one withheld. It comes last because the updates above need it.
  grant_all({"driver:update"});
  EXPECT_EQ(failed("logistics_update_driver", {{"id", id}, {"req", {{"version", 2}}}}),
            error("FORBIDDEN", "Unauthorized: driver:update"));
}

TEST_F(DriverTest, DeleteIsRefusedWhileDeliveriesAreOpenAndForNoLiveDriver) {
  const std::string p = product("P-1");
  const auto order = confirmed_order({{p, "5"}});
  const auto d = driver("Amir");
  const std::string id = d["id"];
  // This request is sent again at the end, when its driverId names a deleted driver.
  json req = delivery_request(order, json::array({item(order, 0, "1")}));
  req["driverId"] = id;
  const auto delivery = deliver(req);
  EXPECT_EQ(delivery["driver"]["name"], "Amir");
  EXPECT_EQ(delivery["driver"]["deliveriesToday"], 0);

  // A baseline, so the checks hold whatever the setup left: unchanged after the refusals, one more
  // after the real delete.
  const auto tombstones = count("SELECT COUNT(*) AS n FROM sync_tombstones");
  for (const char* status : {"planned", "dispatched"}) {
    // Sets the status directly in the table, so each open state is tested without the delivery
    // commands.
    exec("UPDATE deliveries SET status = $1 WHERE id = $2", {status, delivery["id"]});
    EXPECT_EQ(failed("logistics_delete_driver", {{"id", id}}), error("CONFLICT", kGenericDriver))
        << status;
  }
  EXPECT_EQ(failed("logistics_delete_driver", {{"id", Uuid::new_v4().to_string()}}),
            error("DRIVER_NOT_FOUND", kGenericDriver));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_tombstones"), tombstones);

  exec("UPDATE deliveries SET status = 'delivered' WHERE id = $1", {delivery["id"]});
  clear_outbox();
  std::string braced = "{" + id + "}";
  // toupper leaves the braces, digits and hyphens as they are; only the hex letters change.
  std::transform(braced.begin(), braced.end(), braced.begin(), ::toupper);
  EXPECT_EQ(ok("logistics_delete_driver", {{"id", braced}}), nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_tombstones"), tombstones + 1);
  EXPECT_EQ(outbox(), (std::vector<std::string>{"drivers delete 0", "audit_logs create 0"}));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE record_id = $1", {id}), 1);
  EXPECT_EQ(failed("logistics_get_driver", {{"id", id}}),
            error("DRIVER_NOT_FOUND", kGenericDriver));
  // A repeated delete is refused like an unknown id, not answered with null again.
  EXPECT_EQ(failed("logistics_delete_driver", {{"id", id}}),
            error("DRIVER_NOT_FOUND", kGenericDriver));
  EXPECT_FALSE(get_delivery(delivery["id"]).contains("driver"))
      << "a deleted driver shows no reference";
  // A deleted driver cannot be given a delivery.
  EXPECT_EQ(failed("logistics_create_delivery", {{"req", req}}),
            error("DRIVER_NOT_FOUND", kGenericDriver));
}

}  // namespace
}  // namespace ferrovane::testing
