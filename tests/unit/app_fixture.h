#pragma once

// The application delegate on the fake platform. The delegate is made on first use, so a test
// can first decide whether this process is a self-test run, as the process entry does.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "selftest_fixture.h"
#include "shell/AppDelegate.h"

namespace pomelyn::testing {

class AppFixture : public ::testing::Test {
 protected:
  AppFixture() { fake.desktop.data = dataHome.path; }

  // Makes this process a self-test run, with its run folder in a temporary folder.
  void enterSelfTest() { run = std::make_unique<SelfTest>(runDir.path + "/run", fake.platform); }

  AppDelegate& app() {
    if (!delegate) delegate.emplace(fake.platform, run.get());
    return *delegate;
  }
  void launch() { app().applicationDidFinishLaunching(); }
  // The delegate goes, as at the end of the process: the store makes its last writes.
  void closeApp() { delegate.reset(); }

  fake::TempDir dataHome;
  fake::TempDir runDir;
  fake::FakePlatform fake;
  std::unique_ptr<SelfTest> run;

 private:
  std::optional<AppDelegate> delegate;
};

}  // namespace pomelyn::testing
