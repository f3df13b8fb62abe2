// Output files that replace their target whole or not at all.
//
// A ReplacingFile writes into a new temporary file beside its target (same
// directory, a unique name) and, when committed, flushes it to the disk,
// closes it and renames it over the target in one step. Until then the
// target is as it was; when anything fails, or the file is dropped without a
// commit (a run that ends on an error), the temporary is removed and the
// target is left untouched, so no cut or empty file takes the place of a good
// one. The new file gets the permissions a plain create would give it (those
// of the target it replaces, a new one 0666 less the umask). A target that
// is not a regular file (a device such as /dev/null or /dev/full, a pipe) is
// written in place, as nothing can be renamed over it; a symbolic link is
// followed, and the file it names is replaced.
//
// The errors are the program's own: "unable to open file %s" when the file
// cannot be made (a missing or unwritable directory, a target that is a
// directory or may not be written), "unable to write file %s" when a write,
// the flush, the close or the rename fails; both name the target.
#pragma once

#include <cstdio>
#include <string>

namespace silvix {

class ReplacingFile {
 public:
  ReplacingFile() = default;
  // Makes the temporary beside `path` (or opens a target that is no regular
  // file), ending the run with "unable to open file %s" when it cannot.
  explicit ReplacingFile(const std::string& path);
  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&& other) noexcept;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  // Drops an uncommitted file: its temporary is removed.
  ~ReplacingFile();

  // The stream to write to; none when closed.
  std::FILE* file() const { return file_; }
  // The target's path as given.
  const std::string& path() const { return path_; }
  bool is_open() const { return file_ != nullptr; }

  // Ends the run with "unable to write file %s" when a write has failed so far.
  void check() const;

  // Puts the written file in the target's place; on failure removes the
  // temporary and ends the run with "unable to write file %s".
  void commit();

  // Closes the file and removes the temporary, leaving the target as it was.
  void discard() noexcept;

 private:
  std::string path_;
  // The temporary's path; empty when the target is written in place.
  std::string temporary_;
  // The file renamed over: the target, or the file its symbolic link names.
  std::string destination_;
  std::FILE* file_ = nullptr;
};

// Writes `text` to `path` whole through a ReplacingFile.
void replace_file(const std::string& path, const std::string& text);

}  // namespace silvix
