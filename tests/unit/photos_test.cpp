#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "app_fixture.h"
#include "photos/Base64.h"

namespace pomelyn::testing {
namespace {

using Args = std::vector<std::pair<std::string, std::string>>;

// Base64 one bit at a time: slow and plain, to check the fast encoder against.
std::string referenceBase64(const std::string& bytes) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (unsigned char byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      value = value << 1 | ((byte >> bit) & 1);
      if (++bits == 6) out += alphabet[value], value = 0, bits = 0;
    }
  }
  if (bits > 0) out += alphabet[value << (6 - bits)];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

class PhotosTest : public AppFixture {
 protected:
  PhotosTest() { intake.attach(&fake.webHost.view); }

  std::string photo(const std::string& name, const std::string& bytes) {
    const std::string path = folder.path + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  const std::vector<fake::FakeWebView::AsyncCall>& sent() const {
    return fake.webHost.view.asyncCalls;
  }
  void expectPhoto(size_t index, const std::string& name, const std::string& bytes,
                   const std::string& mime) {
    ASSERT_LT(index, sent().size());
    const auto& call = sent()[index];
    EXPECT_EQ(call.body, "Pomelyn.UI.addPhotoData(name, b64, mime)");
    EXPECT_EQ(call.args, (Args{{"name", name}, {"b64", referenceBase64(bytes)}, {"mime", mime}}));
    EXPECT_FALSE(call.completion) << "the call is not awaited";
  }

  fake::TempDir folder;
  PhotoIntake intake{fake.desktop};  // on its own, for the sending itself
};

TEST_F(PhotosTest, PhotosOpenedBeforeReadyWaitAndGoInOrderBeforeTheReply) {
  const std::string first = photo("first.png", "PNG one");
  const std::string second = photo("second.jpg", "JPEG two");
  launch();
  app().application({first, second});
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(app().photoIntake().queued(), (std::vector<std::string>{first, second}));

  size_t sentBeforeReply = 0;
  int replies = 0;
  app().userContentController({{"action", "ready"}},
                              [&](std::optional<PageValue>, std::optional<std::string>) {
                                sentBeforeReply = sent().size();
                                ++replies;
                              });
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(sentBeforeReply, 2u);
  expectPhoto(0, "first.png", "PNG one", "image/png");
  expectPhoto(1, "second.jpg", "JPEG two", "image/jpeg");
  EXPECT_TRUE(app().photoIntake().queued().empty());

  const std::string third = photo("third.gif", "GIF three");
  app().openPicture(third);
  expectPhoto(2, "third.gif", "GIF three", "image/gif");
  EXPECT_TRUE(app().photoIntake().queued().empty());
}

TEST_F(PhotosTest, AVanishedPhotoIsSkippedAndTheNextStillSent) {
  const std::string gone = photo("gone.png", "x");
  const std::string kept = photo("kept.png", "y");
  launch();
  app().application({gone, folder.path, kept});  // the folder can never be read as a photo
  std::filesystem::remove(gone);
  fake::ReplyProbe probe;
  app().userContentController({{"action", "ready"}}, probe.reply());
  EXPECT_EQ(probe.value, PageValue(true));
  ASSERT_EQ(sent().size(), 1u);
  expectPhoto(0, "kept.png", "y", "image/png");
  EXPECT_FALSE(intake.send(gone));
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
      {"empty.png", "image/png"},
  };
  for (const auto& [name, mime] : rows) {
    SCOPED_TRACE(name);
    const std::string bytes = name == "empty.png" ? "" : "bytes of " + name;
    const size_t before = sent().size();
    EXPECT_TRUE(intake.send(photo(name, bytes)));
    expectPhoto(before, std::filesystem::path(name).filename(), bytes, mime);
  }
}

TEST_F(PhotosTest, SelfTestOnlyNotesOpenedFiles) {
  enterSelfTest();
  launch();
  app().application({"/photos/a b.png", "/photos/c.jpg"});
  fake::ReplyProbe ready;
  app().userContentController({{"action", "ready"}}, ready.reply());
  app().application({"/photos/d.png"});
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

TEST(Base64, MatchesTheStandardsVectorsAndTheReference) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
  };
  for (const auto& [bytes, encoded] : vectors) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(base64Encode(bytes), encoded);
  }
  std::mt19937 random(4648);
  for (size_t size = 0; size <= 100; ++size) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    EXPECT_EQ(base64Encode(bytes), referenceBase64(bytes));
  }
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
