// The configuration store of this process for as long as this object lives.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/unique_fd.h"

namespace fxsipd {

class temp_syscfg {
 public:
  explicit temp_syscfg(std::string_view content = "") : file_(memfd_create("syscfg", 0)) {
    setenv("SYSCFG_FILE", ("/proc/self/fd/" + std::to_string(file_.get())).c_str(), 1);
    write(content);
  }
  ~temp_syscfg() { unsetenv("SYSCFG_FILE"); }

  // Replaces the whole store.
  void write(std::string_view content) {
    EXPECT_EQ(ftruncate(file_.get(), 0), 0);
    EXPECT_EQ(pwrite(file_.get(), content.data(), content.size(), 0), std::ssize(content));
  }

 private:
  unique_fd file_;
};

}  // namespace fxsipd
