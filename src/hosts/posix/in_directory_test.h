// The POSIX host's tests: a temporary directory each test works in, made the current
// one, and the system calls given back to the system's own after it.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "hosts/posix/system_calls.h"

namespace wendlo {

struct InDirectory : ::testing::Test {
  std::filesystem::path dir, was;
  void SetUp() override {
    char pattern[] = "/tmp/wendlo-host-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    was = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    HostSystemCalls() = RealSystemCalls();
    std::filesystem::current_path(was);
    std::filesystem::remove_all(dir);
  }
};

}  // namespace wendlo
