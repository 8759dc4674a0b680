#pragma once
// The unit-of-measure commands on a signed-in device: the local database
// fixture plus readers of successful and failed answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../admin/local_database_fixture.hpp"

namespace ferrovane::testing {

class UomCommandFixture : public LocalDatabaseFixture {
 protected:
  static nlohmann::json ok(const Answered& a) {
    EXPECT_TRUE(a.ok) << a.json_text;
    return nlohmann::json::parse(a.json_text);
  }
  static nlohmann::json failed(const Answered& a) {
    EXPECT_FALSE(a.ok) << a.json_text;
    return nlohmann::json::parse(a.json_text);
  }
};

}  // namespace ferrovane::testing
