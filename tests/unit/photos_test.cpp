#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app_fixture.h"
#include "base/Text.h"

namespace pomelyn::testing {
namespace {

class PhotosTest : public AppFixture {
 protected:
  PhotosTest() { intake.attach(&fake.webHost.view); }

  std::string photo(const std::string& name, const std::string& bytes) {
    const std::string path = folder.path + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A file of `size` zero bytes that takes no disk space.
  std::string sparse(const std::string& name, uint64_t size) {
    const std::string path = photo(name, "");
    std::filesystem::resize_file(path, size);
    return path;
  }

  const std::vector<fake::FakeWebView::AsyncCall>& sent() const {
    return fake.webHost.view.asyncCalls;
  }
  // The photo the page was offered in call `index`: its arguments are small texts, and its URL
  // stands for `path`, once.
  void expectPhoto(PhotoLinks& from, size_t index, const std::string& name, const std::string& path,
                   const std::string& mime) {
    ASSERT_LT(index, sent().size());
    const auto& call = sent()[index];
    EXPECT_EQ(call.body, PhotoIntake::handOverScript);
    ASSERT_EQ(call.args.size(), 3u);
    EXPECT_EQ(call.args[0], (std::pair<std::string, std::string>{"name", name}));
    EXPECT_EQ(call.args[1].first, "url");
    EXPECT_EQ(call.args[2], (std::pair<std::string, std::string>{"mime", mime}));
    EXPECT_FALSE(call.completion) << "the call is not awaited";
    for (const auto& [key, value] : call.args)
      EXPECT_LT(value.size(), 200u) << "no bytes in " << key;
    auto linked = from.take(call.args[1].second);
    ASSERT_TRUE(linked) << call.args[1].second;
    EXPECT_EQ(linked->path, path);
    EXPECT_EQ(linked->mime, mime);
  }

  fake::TempDir folder;
  PhotoLinks links;
  PhotoIntake intake{fake.desktop, fake.clock, links};  // on its own, for the sending itself
};

TEST_F(PhotosTest, PhotosOpenedBeforeReadyGoInOrderOnceReady) {
  const std::string first = photo("first.png", "PNG one");
  const std::string second = photo("second.jpg", std::string(1 << 20, 'j'));  // a megabyte
  launch();
  app().application({first, second});
  fake.clock.runBackground();
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(app().photoIntake().queued(), (std::deque<std::string>{first, second}));

  fake::ReplyProbe ready;
  app().userContentController({{"action", "ready"}}, ready.reply());
  EXPECT_EQ(ready.value, PageValue(true));
  EXPECT_EQ(fake.clock.pendingBackground(), 1u) << "one file is checked at a time";
  fake.clock.runBackground();
  ASSERT_EQ(sent().size(), 2u);
  expectPhoto(app().photoLinks(), 0, "first.png", first, "image/png");
  expectPhoto(app().photoLinks(), 1, "second.jpg", second, "image/jpeg");
  EXPECT_TRUE(app().photoIntake().queued().empty());

  const std::string third = photo("third.gif", "GIF three");
  app().openPicture(third);
  fake.clock.runBackground();
  expectPhoto(app().photoLinks(), 2, "third.gif", third, "image/gif");
}

TEST_F(PhotosTest, FilesThatAreNoPhotosAreSkippedAndTheNextStillSent) {
  const std::string gone = photo("gone.png", "x");
  const std::string huge = sparse("huge.jpg", maxPhotoBytes + 1);
  const std::string atCap = sparse("at-cap.jpg", maxPhotoBytes);
  const std::string oddName = photo("caf\xE9 \xFF.png", "odd");
  const std::string kept = photo("kept.png", "y");
  intake.pageReady();
  for (const std::string& path :
       {gone, folder.path, photo("empty.png", ""), huge, atCap, oddName, kept}) {
    intake.open(path);
  }
  std::filesystem::remove(gone);
  fake.clock.runBackground();
  ASSERT_EQ(sent().size(), 3u);
  expectPhoto(links, 0, "at-cap.jpg", atCap, "image/jpeg");
  expectPhoto(links, 1, "caf\uFFFD \uFFFD.png", oddName, "image/png");
  expectPhoto(links, 2, "kept.png", kept, "image/png");
  EXPECT_EQ(fake.desktop.systemNotes,
            std::vector<std::string>{"photo not opened, larger than 512 MiB: " + huge});
  EXPECT_TRUE(fake.desktop.systemLogLines.empty()) << "the page's log is not used";
}

TEST_F(PhotosTest, APageThatGoesLosesItsUrlsAndTheNextPageGetsWhatItMissed) {
  const std::string first = photo("first.png", "1");
  const std::string second = photo("second.png", "2");
  intake.pageReady();
  intake.open(first);
  fake.clock.runBackground();
  ASSERT_EQ(sent().size(), 1u);
  const std::string firstUrl = sent()[0].args[1].second;

  intake.open(second);  // being checked when the page goes
  intake.pageGone();
  EXPECT_FALSE(links.take(firstUrl)) << "the URL went with the page";
  fake.clock.runBackground();
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ(intake.queued(), std::deque<std::string>{second});

  intake.pageReady();
  fake.clock.runBackground();
  ASSERT_EQ(sent().size(), 2u);
  expectPhoto(links, 1, "second.png", second, "image/png");
}

TEST(PhotoNames, BytesThatAreNoUtf8AreShownAsReplacementCharacters) {
  const std::pair<std::string, std::string> rows[] = {
      {"plain.png", "plain.png"},
      {"\u00E9t\u00E9 \U0001F600.png", "\u00E9t\u00E9 \U0001F600.png"},
      {"caf\xE9.png", "caf\uFFFD.png"},
      {"\xE2\x82.png", "\uFFFD\uFFFD.png"},    // a sequence cut short
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // an overlong "/"
      {"", ""},
  };
  for (const auto& [bytes, shown] : rows) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(text::displayName(bytes), shown);
  }
}

TEST_F(PhotosTest, MimeTypeComesFromTheNameOrIsJpeg) {
  const std::pair<std::string, std::string> rows[] = {
      {"upper.PNG", "image/png"},
      {"photo.webp", "image/webp"},
      {"no-extension", "image/jpeg"},
      {"unknown.xyz", "image/jpeg"},
      {"notes.txt", "text/plain"},
      {"folder.png/raw", "image/jpeg"},  // the folder's extension is not the file's
      {".png", "image/png"},
  };
  intake.pageReady();
  for (const auto& [name, mime] : rows) {
    SCOPED_TRACE(name);
    const size_t before = sent().size();
    const std::string path = photo(name, "bytes of " + name);
    intake.open(path);
    fake.clock.runBackground();
    expectPhoto(links, before, std::filesystem::path(name).filename(), path, mime);
  }
}

TEST_F(PhotosTest, SelfTestOnlyNotesOpenedFiles) {
  enterSelfTest();
  launch();
  app().application({"/photos/a b.png", "/photos/c.jpg"});
  fake::ReplyProbe ready;
  app().userContentController({{"action", "ready"}}, ready.reply());
  app().application({"/photos/d.png"});
  fake.clock.runBackground();
  EXPECT_NE(
      fake.desktop.out.find(
          "SELFTEST note ignored during the self-test: open /photos/a b.png, /photos/c.jpg\n"),
      std::string::npos);
  EXPECT_NE(
      fake.desktop.out.find("SELFTEST note ignored during the self-test: open /photos/d.png\n"),
      std::string::npos);
  EXPECT_TRUE(app().photoIntake().queued().empty());
  EXPECT_TRUE(sent().empty());
}

TEST_F(PhotosTest, ImageTypesOfferWebpOnlyWhenKnown) {
  const std::vector<std::string> six{"image/png",  "image/jpeg", "image/heic",
                                     "image/tiff", "image/gif",  "image/bmp"};
  std::vector<std::string> seven = six;
  seven.push_back("image/webp");
  EXPECT_EQ(imageTypes(fake.desktop), seven);
  fake.desktop.mimeByExtension.erase("webp");
  EXPECT_EQ(imageTypes(fake.desktop), six);
}

class PickerTest : public PhotosTest {
 protected:
  struct Answers {
    int calls = 0;
    std::optional<std::vector<std::string>> paths;
  };
  void ask(Answers& answers) {
    app().runOpenPanel([&answers](std::optional<std::vector<std::string>> paths) {
      ++answers.calls;
      answers.paths = std::move(paths);
    });
  }
};

TEST_F(PickerTest, OffersPhotosOnlyAndGivesOneFile) {
  fake.desktop.mimeByExtension.erase("webp");
  Answers chosen;
  ask(chosen);
  ASSERT_EQ(fake.desktop.choosers.size(), 1u);
  EXPECT_EQ(fake.desktop.choosers[0].request.title, "Choose a photo to turn into a living puzzle");
  EXPECT_EQ(fake.desktop.choosers[0].request.mimeTypes,
            (std::vector<std::string>{"image/png", "image/jpeg", "image/heic", "image/tiff",
                                      "image/gif", "image/bmp"}));
  EXPECT_EQ(chosen.calls, 0);
  fake.desktop.choosers[0].completion("/photos/a.png");
  fake.desktop.choosers[0].completion("/photos/b.png");  // a second answer is dropped
  EXPECT_EQ(chosen.calls, 1);
  EXPECT_EQ(chosen.paths, std::vector<std::string>{"/photos/a.png"});
  EXPECT_TRUE(sent().empty()) << "the page reads a picked file itself";
}

TEST_F(PickerTest, CancelOrAVanishedDialogGivesNoFile) {
  Answers cancelled, dropped;
  ask(cancelled);
  ask(dropped);
  fake.desktop.choosers[0].completion(std::nullopt);
  EXPECT_EQ(cancelled.calls, 1);
  EXPECT_EQ(cancelled.paths, std::nullopt);
  EXPECT_EQ(dropped.calls, 0);
  fake.desktop.choosers.clear();  // the dialog went without answering
  EXPECT_EQ(dropped.calls, 1);
  EXPECT_EQ(dropped.paths, std::nullopt);
  EXPECT_EQ(cancelled.calls, 1);
}

TEST_F(PickerTest, SelfTestShowsNoDialog) {
  enterSelfTest();
  launch();
  Answers first, second;
  ask(first);
  ask(second);
  EXPECT_TRUE(fake.desktop.choosers.empty());
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(first.paths, std::nullopt);
  EXPECT_EQ(second.calls, 1);
  const std::string line =
      "SELFTEST note the page asked for a file: no picker during the self-test\n";
  const size_t at = fake.desktop.out.find(line);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(fake.desktop.out.find(line, at + 1), std::string::npos) << "one line per request";
}

}  // namespace
}  // namespace pomelyn::testing
