#pragma once
// The folder of data files the tests read (tests/data/: lists of names, fixtures). Only the
// helpers' own object carries the folder's absolute path, so the compiler cache can share every
// other test object between checkouts.
#include <filesystem>

namespace ferrovane::testing {

const std::filesystem::path& test_data_dir();

}  // namespace ferrovane::testing
