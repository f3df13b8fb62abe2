#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "core/error.h"

namespace silvix {

namespace {

[[noreturn]] void unable_to_open(const std::string& path) {
  fatal_error(format_message("unable to open file %s", path.c_str()));
}

[[noreturn]] void unable_to_write(const std::string& path) {
  fatal_error(format_message("unable to write file %s", path.c_str()));
}

// The file a path names once its symbolic links are followed; the path itself
// when it names nothing yet.
std::string resolved(const std::string& path) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string result(real);
  std::free(real);
  return result;
}

// The directory part of a path ("." for a bare name) and its last name.
std::pair<std::string, std::string> split_path(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Temporaries of one process differ by a running number.
std::atomic<unsigned long> temporaries_made{0};

}  // namespace

ReplacingFile::ReplacingFile(const std::string& path) : path_(path) {
  destination_ = resolved(path);
  struct stat target;
  const bool exists = stat(destination_.c_str(), &target) == 0;
  if (exists && S_ISDIR(target.st_mode)) unable_to_open(path_);
  if (exists && !S_ISREG(target.st_mode)) {
    // A device or a pipe: written in place.
    file_ = open_file(path_, "w");
    if (file_ == nullptr) unable_to_open(path_);
    return;
  }
  // A file that a plain open could not write is not replaced either.
  if (exists && access(destination_.c_str(), W_OK) != 0) unable_to_open(path_);
  const auto [directory, name] = split_path(destination_);
  if (name.empty()) unable_to_open(path_);
  int descriptor = -1;
  for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
    temporary_ = (directory == "/" ? "" : directory) + "/." + name + ".tmp" + std::to_string(getpid()) + "." +
                 std::to_string(temporaries_made.fetch_add(1));
    descriptor = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno != EEXIST) break;
  }
  if (descriptor < 0) {
    temporary_.clear();
    unable_to_open(path_);
  }
  // The mode of the file it replaces, as writing over that file would keep it.
  if (exists) fchmod(descriptor, target.st_mode & 07777);
  file_ = fdopen(descriptor, "w");
  if (file_ == nullptr) {
    ::close(descriptor);
    unlink(temporary_.c_str());
    temporary_.clear();
    unable_to_open(path_);
  }
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      destination_(std::move(other.destination_)),
      file_(std::exchange(other.file_, nullptr)) {
  other.temporary_.clear();
}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    temporary_ = std::move(other.temporary_);
    destination_ = std::move(other.destination_);
    file_ = std::exchange(other.file_, nullptr);
    other.temporary_.clear();
  }
  return *this;
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::check() const {
  if (file_ != nullptr && std::ferror(file_) != 0) unable_to_write(path_);
}

void ReplacingFile::commit() {
  if (file_ == nullptr) return;
  std::FILE* file = std::exchange(file_, nullptr);
  bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
  // On the disk before it takes the target's place, so that a crash leaves
  // the old file or the new one.
  if (!failed && !temporary_.empty() && fsync(fileno(file)) != 0 && errno != EINVAL && errno != ENOTSUP) {
    failed = true;
  }
  failed = std::fclose(file) != 0 || failed;
  if (temporary_.empty()) {
    if (failed) unable_to_write(path_);
    return;
  }
  if (!failed && std::rename(temporary_.c_str(), destination_.c_str()) == 0) {
    temporary_.clear();
    return;
  }
  unlink(temporary_.c_str());
  temporary_.clear();
  unable_to_write(path_);
}

void ReplacingFile::discard() noexcept {
  if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

void replace_file(const std::string& path, const std::string& text) {
  ReplacingFile file(path);
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file.file());
  file.commit();
}

}  // namespace silvix
