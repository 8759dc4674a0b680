// The copy the CSV export (across disks) and the restore's staging make: a
// full disk is told as the system tells it, not as an input/output error.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "desktop/commands/file_copy.hpp"
#include "support/temp_dir.hpp"

namespace ferrovane::desktop::commands {
namespace {

TEST(FileCopy, AFullDiskIsNoSpaceLeftOnDevice) {
  testing::TempDir dir;
  const auto from = dir.path() / "table.csv";
  std::ofstream(from) << std::string(200000, 'x');
  // Every write to /dev/full fails as a full disk does.
  const auto failed = copy_file_bytes(from, "/dev/full", CopyInto::replaced);
  EXPECT_EQ(failed, std::errc::no_space_on_device);
  EXPECT_EQ(failed.message(), "No space left on device");
}

TEST(FileCopy, CopiesEveryByteAndAStagedCopyIsNeverWrittenOverAFile) {
  testing::TempDir dir;
  const auto from = dir.path() / "backup.sqlite";
  const std::string bytes(300000, 'b');
  std::ofstream(from) << bytes;
  const auto to = dir.path() / "staged.tmp";
  EXPECT_FALSE(copy_file_bytes(from, to, CopyInto::new_file));
  std::ifstream in(to, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  EXPECT_EQ(copy_file_bytes(from, to, CopyInto::new_file), std::errc::file_exists);
  EXPECT_EQ(copy_file_bytes(dir.path() / "none", to, CopyInto::replaced),
            std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace ferrovane::desktop::commands
