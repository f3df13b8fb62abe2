/*
 * Checks replacing a file as a whole: new text goes to a temporary in the target's directory, and
 * the target changes only once that text is complete. Each test works in a scratch directory of
 * its own, calls replace_file or drives a ReplacingFile by hand, then compares the target's text,
 * its mode and the names in the directory. A forgotten temporary shows up as one name too many.
 * Failures are provoked with missing paths, permissions and a lowered file-size limit, and are
 * read back as the fatal message.
 */
#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/fatal.h"
#include "support/scratch_directory.h"

namespace silvix {
namespace {

using testing::file_contents;
using testing::fatal_message;
using testing::ScratchDirectory;

// The names in the directory, so that a test sees a temporary left behind.
std::vector<std::string> names_in(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives entries in no fixed order, so they are sorted to compare equal to a literal
  // list or to an earlier listing.
  std::sort(names.begin(), names.end());
  return names;
}

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type. stat
// follows links, so a link yields the mode of its target.
mode_t mode_of(const std::string& path) {
  struct stat status;
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Lets writes to files fail once they would pass `bytes` (EFBIG instead of
// the signal), for as long as it lives.
struct FileSizeLimit {
  rlimit before{};
  void (*handler)(int) = nullptr;
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &before);
    // The default action of SIGXFSZ ends the process; once ignored, the write returns an error
    // that the code under test can report.
    handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before;
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may raise
    // the soft one again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, handler);
  }
};

TEST(ReplacingFile, WritesANewFileWithThePermissionsOfAPlainCreate) {
  ScratchDirectory scratch;
  const std::string path = scratch.stem("tree.json");
  replace_file(path, "new\n");
  EXPECT_EQ(file_contents(path), "new\n");
  // umask can only be read by setting it, hence the second call that puts it back. With a mask of
  // 022 the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(mode_of(path), 0666 & ~mask);
  EXPECT_EQ(names_in(scratch.path), std::vector<std::string>{"tree.json"});
}

TEST(ReplacingFile, ReplacesAFileKeepingItsModeAndALinkKeepingTheLink) {
  ScratchDirectory scratch;
  const std::string path = scratch.write("rules.txt", "old\n");
  // 0640 differs from what a plain create gives under the usual mask of 022, so a mode that was
  // not carried over to the new file would be noticed.
  chmod(path.c_str(), 0640);
  replace_file(path, "new, and longer than the old\n");
  EXPECT_EQ(file_contents(path), "new, and longer than the old\n");
  EXPECT_EQ(mode_of(path), 0640u);

  const std::string link = scratch.stem("link.txt");
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  replace_file(link, "through the link\n");
  // Renaming a temporary over the link itself would turn it into a regular file and leave
  // rules.txt with its old text; this check and the next tell the two apart.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(file_contents(path), "through the link\n");
  EXPECT_EQ(names_in(scratch.path), (std::vector<std::string>{"link.txt", "rules.txt"}));
}

TEST(ReplacingFile, WritesDevicesInPlace) {
  replace_file("/dev/null", "nothing\n");
  // /dev/full opens normally but fails writes with ENOSPC, so the message must be the one for
  // writing, not for opening.
  EXPECT_EQ(fatal_message([] { replace_file("/dev/full", "nothing\n"); }), "unable to write file /dev/full");
}

// Each failure leaves the earlier file (when there is one) as it was, no new
// empty file and no temporary.
TEST(ReplacingFile, AFailureLeavesTheEarlierFileAndNoTemporary) {
  struct Case {
    const char* what;
    // Prepares the directory; returns the path to write.
    std::function<std::string(const ScratchDirectory&)> target;
    std::string text;
    // The file-size limit in force while writing (0: none).
    rlim_t limit;
    const char* error;
  };
  // 65536 bytes, far past the limit of 1024 that the two write failures below run under.
  const std::string big(1 << 16, 'x');
  const std::vector<Case> cases = {
      {"a missing directory", [](const ScratchDirectory& s) { return s.stem("missing/tree.json"); }, "new", 0,
       "unable to open file %s"},
      {"a directory in place of the file's folder",
       [](const ScratchDirectory& s) {
         // "plain" is a regular file, so a path that goes through it cannot be resolved.
         s.write("plain", "old\n");
         return s.stem("plain/tree.json");
       },
       "new", 0, "unable to open file %s"},
      {"a target that is a directory",
       [](const ScratchDirectory& s) {
         std::filesystem::create_directory(s.path / "tree.json");
         return s.stem("tree.json");
       },
       "new", 0, "unable to open file %s"},
      {"a write that fails on an earlier file",
       [](const ScratchDirectory& s) { return s.write("tree.json", "old\n"); }, big, 1024,
       "unable to write file %s"},
      {"a write that fails on a new file", [](const ScratchDirectory& s) { return s.stem("tree.json"); }, big, 1024,
       "unable to write file %s"},
  };
  for (const Case& c : cases) {
    ScratchDirectory scratch;
    const std::string path = c.target(scratch);
    // Listed after the case has prepared its directory, so that the fixture's own entries count as
    // present before the write.
    const std::vector<std::string> before = names_in(scratch.path);
    const std::string earlier = std::filesystem::is_regular_file(path) ? file_contents(path) : std::string();
    std::string error;
    {
      // The inner scope ends the limit before the checks, so whatever they write, such as a
      // failure report, is not cut off.
      FileSizeLimit limit(c.limit != 0 ? c.limit : RLIM_INFINITY);
      error = fatal_message([&] { replace_file(path, c.text); });
    }
    char expected[4096];
    std::snprintf(expected, sizeof expected, c.error, path.c_str());
    EXPECT_EQ(error, expected) << c.what;
    EXPECT_EQ(names_in(scratch.path), before) << c.what;
    if (std::filesystem::is_regular_file(path)) {
      EXPECT_EQ(file_contents(path), earlier) << c.what;
    }
  }
}

TEST(ReplacingFile, UnwritablePlacesAreRefusedAsAPlainOpenRefusesThem) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold for the superuser";
  ScratchDirectory scratch;
  // The directory stays writable here, so a rename over the file would succeed; the refusal has to
  // come from the file's own mode.
  const std::string locked = scratch.write("locked.txt", "old\n");
  chmod(locked.c_str(), 0444);
  EXPECT_EQ(fatal_message([&] { replace_file(locked, "new"); }), "unable to open file " + locked);
  EXPECT_EQ(file_contents(locked), "old\n");

  std::filesystem::create_directory(scratch.path / "closed");
  const std::string inside = scratch.write("closed/tree.json", "old\n");
  // The reverse case: the file may be written, but its directory takes no new entry and so no
  // temporary.
  chmod((scratch.path / "closed").c_str(), 0555);
  EXPECT_EQ(fatal_message([&] { replace_file(inside, "new"); }), "unable to open file " + inside);
  EXPECT_EQ(file_contents(inside), "old\n");
  EXPECT_EQ(names_in(scratch.path / "closed"), std::vector<std::string>{"tree.json"});
  // Entries cannot be removed from a directory without write permission, so it is given back
  // before the scratch directory goes.
  chmod((scratch.path / "closed").c_str(), 0755);
}

TEST(ReplacingFile, ADroppedFileLeavesTheTarget) {
  ScratchDirectory scratch;
  const std::string path = scratch.write("progress.tsv", "old\n");
  {
    ReplacingFile file(path);
    std::fputs("half a table", file.file());
    // The target and the temporary beside it, while the file is still open.
    EXPECT_EQ(names_in(scratch.path).size(), 2u);
  }
  EXPECT_EQ(file_contents(path), "old\n");
  EXPECT_EQ(names_in(scratch.path), std::vector<std::string>{"progress.tsv"});

  // A file moved from keeps one temporary, committed once.
  ReplacingFile first(path);
  std::fputs("new\n", first.file());
  ReplacingFile second = std::move(first);
  // The moved-from object is still alive at the end of the test, so it must hold nothing that it
  // would close or remove a second time.
  EXPECT_FALSE(first.is_open());
  second.commit();
  EXPECT_EQ(file_contents(path), "new\n");
  EXPECT_EQ(names_in(scratch.path), std::vector<std::string>{"progress.tsv"});
}

}  // namespace
}  // namespace silvix
