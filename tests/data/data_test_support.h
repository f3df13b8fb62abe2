// Helpers of the data reader tests: a scratch directory for fixture files and
// a writer that feeds a FIFO.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/scratch_directory.h"

namespace silvix::testing {

// A fixture with a scratch directory that lives as long as the test; files
// written into it are removed with it.
class ScratchDirectoryTest : public ::testing::Test {
 protected:
  // Writes `content` to a file of that name in the directory; returns its path.
  std::string write_file(const std::string& name, const std::string& content) {
    return scratch_.write(name, content);
  }

  ScratchDirectory scratch_;
  std::filesystem::path directory_ = scratch_.path;
};

// A FIFO in a scratch directory fed by a writer thread, as when a program
// pipes its output into a named pipe: the content is written once. A reader
// that opens the FIFO a second time would wait for ever; after a few seconds
// the writer opens it once more with nothing to say, so such a reader sees an
// empty stream and fails instead of hanging the test.
class FifoWriter {
 public:
  FifoWriter(const std::string& path, std::string content) : path_(path) {
    if (mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo failed";
    thread_ = std::thread([this, content = std::move(content)] {
      std::FILE* file = std::fopen(path_.c_str(), "w");
      if (file == nullptr) return;
      std::fwrite(content.data(), 1, content.size(), file);
      std::fclose(file);
      for (int waited = 0; waited < 500 && !done_; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      while (!done_) {
        const int descriptor = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
        if (descriptor >= 0) close(descriptor);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  // Destroyed once the reader is done with the FIFO.
  ~FifoWriter() {
    done_ = true;
    thread_.join();
  }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

 private:
  std::string path_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace silvix::testing
