#pragma once

// A self-test run on the fake platform, with its folders in a fresh temporary folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "selftest/SelfTest.h"

namespace pomelyn::testing {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SelfTestFixture : public ::testing::Test {
 protected:
  SelfTestFixture() {
    fake.desktop.home = temp.path + "/home";
    fake.desktop.data = temp.path + "/home/.local/share";
    fake.desktop.tmp = temp.path + "/tmp";
    runDir = temp.path + "/run";
  }

  // A prepared run, replacing the previous one.
  SelfTest& prepared() {
    current = std::make_unique<SelfTest>(runDir, fake.platform);
    current->prepare();
    return *current;
  }

  // A prepared and started run on the fake web view.
  SelfTest& started() {
    SelfTest& run = prepared();
    run.start(&view());
    return run;
  }

  fake::FakeWebView& view() { return fake.webHost.view; }

  // The texts of the log file's lines after their stamp and the two blanks, headers included.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const std::string& line : splitLines(readFile(runDir + "/selftest.log"))) {
      const size_t at = line.find("s  ");
      out.push_back(at == std::string::npos ? line : line.substr(at + 3));
    }
    return out;
  }

  // The log entries written after the two header lines.
  std::vector<std::string> events() const {
    std::vector<std::string> all = entries();
    return all.size() <= 2 ? std::vector<std::string>{}
                           : std::vector<std::string>(all.begin() + 2, all.end());
  }

  PageValue result() const {
    return PageValue::parse(readFile(runDir + "/result.json"), nullptr, false);
  }

  bool exists(const std::string& relative) const {
    return std::filesystem::exists(std::filesystem::symlink_status(runDir + "/" + relative));
  }

  // Answers the web view's oldest pending snapshot request with a picture whose PNG encoding
  // gives `png`.
  void deliverPicture(std::optional<std::string> png) {
    deliver(std::make_shared<fake::FakePicture>(std::move(png)), std::nullopt);
  }
  // Answers it without a picture.
  void deliverNoPicture(std::optional<std::string> error) { deliver(nullptr, std::move(error)); }

  void deliver(std::shared_ptr<Picture> picture, std::optional<std::string> error) {
    auto& requests = view().snapshotRequests;
    ASSERT_FALSE(requests.empty());
    auto done = std::move(requests.front());
    requests.erase(requests.begin());
    done(std::move(picture), std::move(error));
  }

  fake::FakePlatform fake;
  fake::TempDir temp;
  std::string runDir;
  std::unique_ptr<SelfTest> current;  // the run prepared last
};

}  // namespace pomelyn::testing
