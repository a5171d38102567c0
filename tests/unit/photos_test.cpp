/*
 * Follows photos from being opened to the script call that offers them to the page. Opened files
 * wait in the intake's queue; background work, run by fake.clock.runBackground, checks a file's
 * first bytes and claimed size and has the fake decoder prepare a picture, and the page then gets
 * URLs that PhotoLinks answers once. A refused file is still offered, under a URL that names
 * nothing. The other tests cover the rules this path rests on: formats, size limits, shown names,
 * offered types and the file picker.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app_fixture.h"
#include "base/Text.h"
#include "photos/Formats.h"

namespace pomelyn::testing {
namespace {

// The first bytes of a file of each kind, as the intake reads them.
const std::string kPngHead = std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
const std::string kJpegHead = "\xFF\xD8\xFF\xE0";
const std::string kGifHead = "GIF89a";
// The length is given because a plain C string would end at the first NUL. The text is split after
// \x18 because the f of ftyp is a hex digit and would be read as part of the escape. The first
// four bytes are the box's size: 0x18 is 24, the 4 + 8 + 4 + 8 bytes written here.
const std::string kHeicHead = std::string(
    "\0\0\0\x18"
    "ftypheic\0\0\0\0mif1heic",
    24);

// Two intakes can send to the one fake view: the member below, and the app's own after launch(). A
// test has to check URLs against the PhotoLinks of the intake it used, since the other set does
// not know them.
class PhotosTest : public AppFixture {
 protected:
  PhotosTest() { intake.attach(&fake.webHost.view); }

  // Sets up no script for the decoder, so a file made by this alone has no size to read. The
  // stream is a temporary, so the file is written and closed before the path is returned.
  std::string photo(const std::string& name, const std::string& bytes) {
    const std::string path = folder.path + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A file whose first bytes are `head` and whose header, read by the fake decoder, claims
  // `size`; it decodes unless told otherwise.
  std::string picture(const std::string& name, const std::string& head,
                      PictureSize size = {400, 300}, bool decodes = true) {
    const std::string path = photo(name, head + "rest of " + name);
    // expectPhoto builds the same digest from the file name without its folder, so a picture put
    // in a subfolder would not match.
    fake.photoDecoder.scripts[path] = {size, decodes, "digest of " + name};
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
  std::string arg(size_t index, const std::string& key) const {
    for (const auto& [name, value] : sent().at(index).args) {
      if (name == key) return value;
    }
    ADD_FAILURE() << "no argument " << key;
    return {};
  }
  // The photo the page was offered in call `index`: its arguments are small texts; its URL
  // serves the prepared picture of `path` once, and its original (for a page that takes bytes)
  // the file itself when the engine shows `originalMime`, else the prepared picture.
  void expectPhoto(PhotoLinks& from, size_t index, const std::string& name, const std::string& path,
                   const std::string& originalMime) {
    ASSERT_LT(index, sent().size());
    const auto& call = sent()[index];
    EXPECT_EQ(call.body, PhotoIntake::handOverScript);
    ASSERT_EQ(call.args.size(), 6u);
    EXPECT_EQ(arg(index, "name"), name);
    EXPECT_EQ(arg(index, "mime"), "image/jpeg");
    EXPECT_EQ(arg(index, "digest"), "digest of " + std::filesystem::path(path).filename().string());
    EXPECT_EQ(arg(index, "originalMime"), originalMime);
    EXPECT_FALSE(call.completion) << "the call is not awaited";
    for (const auto& [key, value] : call.args)
      EXPECT_LT(value.size(), 200u) << "no bytes in " << key;
    // Taking uses the URL up, so a test can check each offered photo only once.
    auto prepared = from.take(arg(index, "url"));
    ASSERT_TRUE(prepared) << arg(index, "url");
    ASSERT_TRUE(prepared->prepared);
    EXPECT_EQ(prepared->mime, "image/jpeg");
    auto served = files::reopen(*prepared->prepared);
    ASSERT_TRUE(served);
    EXPECT_EQ(files::readToEnd(served->fd.get()), "prepared " + path);
    // When both arguments hold the same URL, the take above has used it up and there is no second
    // one to try.
    if (originalMime == "image/jpeg" && arg(index, "original") == arg(index, "url")) return;
    auto original = from.take(arg(index, "original"));
    ASSERT_TRUE(original) << "an original of its own for " << originalMime;
    EXPECT_EQ(original->path, path);
    EXPECT_EQ(original->mime, originalMime);
    EXPECT_FALSE(original->prepared);
  }
  // Call `index` offers `name` under a URL that names nothing, for the page's own "could not
  // add" path.
  void expectRefused(PhotoLinks& from, size_t index, const std::string& name) {
    ASSERT_LT(index, sent().size());
    EXPECT_EQ(arg(index, "name"), name);
    EXPECT_TRUE(PhotoLinks::isPhotoUrl(arg(index, "url")));
    EXPECT_FALSE(from.take(arg(index, "url")));
    EXPECT_EQ(arg(index, "original"), arg(index, "url"));
    EXPECT_EQ(arg(index, "digest"), "");
  }

  fake::TempDir folder;
  // Stands before the intake, which puts its URLs here, so that it is built first and destroyed
  // after it.
  PhotoLinks links;
  PhotoIntake intake{fake.desktop, fake.clock, fake.photoDecoder, links};  // on its own
};

TEST_F(PhotosTest, PhotosOpenedBeforeReadyGoInOrderOnceReady) {
  const std::string first = picture("first.png", kPngHead);
  const std::string second = picture("second.heic", kHeicHead, {4032, 3024});
  launch();
  app().application({first, second});
  fake.clock.runBackground();
  EXPECT_TRUE(sent().empty());
  // A file stays in the queue until the page has been offered it, so the first is still listed
  // although its picture is ready.
  EXPECT_EQ(app().photoIntake().queued(), (std::deque<std::string>{first, second}));
  EXPECT_EQ(fake.photoDecoder.prepared, std::vector<std::string>{first})
      << "the first photo is prepared while the page loads, and only the first";

  fake::ReplyProbe ready;
  // No background work runs between this message and the check of sent(), so the call must use the
  // picture prepared earlier.
  app().userContentController({{"action", "ready"}}, ready.reply());
  EXPECT_EQ(ready.value, PageValue(true));
  ASSERT_EQ(sent().size(), 1u) << "the prepared photo goes at once";
  EXPECT_EQ(fake.clock.pendingBackground(), 1u) << "one file is examined at a time";
  fake.clock.runBackground();
  ASSERT_EQ(sent().size(), 2u);
  expectPhoto(app().photoLinks(), 0, "first.png", first, "image/png");
  // the engine shows no HEIF: a page that takes bytes gets the prepared JPEG
  expectPhoto(app().photoLinks(), 1, "second.heic", second, "image/jpeg");
  // For image/jpeg, expectPhoto would also accept an original with a URL of its own, so the
  // sharing is checked here.
  EXPECT_EQ(arg(1, "original"), arg(1, "url"));
  EXPECT_TRUE(app().photoIntake().queued().empty());
  EXPECT_EQ(fake.photoDecoder.lastOptions.longSide, 2048);
  EXPECT_EQ(fake.photoDecoder.lastOptions.background, tableColour);

  const std::string third = picture("third.gif", kGifHead);
  app().openPicture(third);
  fake.clock.runBackground();
  expectPhoto(app().photoLinks(), 2, "third.gif", third, "image/gif");
}

TEST_F(PhotosTest, RefusedFilesAreOfferedUnderDeadUrlsAndTheNextStillArrives) {
  const std::string gone = picture("gone.png", kPngHead);
  const std::string huge = sparse("huge.jpg", maxPhotoBytes + 1);
  const std::string svg = photo("bomb.svg", "<svg xmlns='http://www.w3.org/2000/svg'><use/></svg>");
  const std::string svgAsPng = photo("bomb.png", "<?xml version='1.0'?><!DOCTYPE lolz [");
  // 65000 x 65000 is 4,225 million pixels. The HEIF's 60 million are too many for a format decoded
  // whole, while the PNG's 144 million pass because it is streamed.
  const std::string claimsTooMuch = picture("claims.jpg", kJpegHead, {65000, 65000});
  const std::string wholeTooBig = picture("big.heic", kHeicHead, {10000, 6000});
  const std::string streamedBigOk = picture("big.png", kPngHead, {12000, 12000});
  const std::string broken = picture("broken.jpg", kJpegHead, {400, 300}, false);
  const std::string noHeader = photo("noheader.jpg", kJpegHead);  // the decoder reads no size
  const std::string oddName = picture("caf\xE9 \xFF.png", kPngHead);
  // The order of opening matters: the calls are matched by position, 0 to 9 with refused[] below
  // and 10 and 11 with the two accepted files.
  intake.pageReady();
  for (const std::string& path :
       {gone, folder.path, photo("empty.png", ""), huge, svg, svgAsPng, claimsTooMuch, wholeTooBig,
        broken, noHeader, streamedBigOk, oddName}) {
    intake.open(path);
  }
  // The file was there when it was opened and is gone by the time it is examined.
  std::filesystem::remove(gone);
  fake.clock.runBackground();
  // Files are examined one at a time, yet one runBackground sees all twelve through, so it also
  // runs the work that is added while it runs.
  ASSERT_EQ(sent().size(), 12u);
  const char* refused[] = {"gone.png", "",           "empty.png", "huge.jpg",   "bomb.svg",
                           "bomb.png", "claims.jpg", "big.heic",  "broken.jpg", "noheader.jpg"};
  for (size_t i = 0; i < std::size(refused); ++i) {
    SCOPED_TRACE(refused[i]);
    if (i != 1) expectRefused(links, i, refused[i]);  // the folder's name is the temp dir's
  }
  expectPhoto(links, 10, "big.png", streamedBigOk, "image/png");
  expectPhoto(links, 11, "caf\uFFFD \uFFFD.png", oddName, "image/png");
  // broken.jpg is listed because its header gives a good size and only the decoding fails;
  // noheader.jpg is not, as no size could be read.
  EXPECT_EQ(fake.photoDecoder.prepared, (std::vector<std::string>{broken, streamedBigOk, oddName}))
      << "nothing is decoded that is no photo or claims too many pixels";
  // Only files refused for their bytes or pixels leave a note, in the order opened; the other
  // seven go without one.
  EXPECT_EQ(fake.desktop.systemNotes,
            (std::vector<std::string>{"photo not opened, larger than 512 MiB: " + huge,
                                      "photo not opened, 65000 x 65000 pixels: " + claimsTooMuch,
                                      "photo not opened, 10000 x 6000 pixels: " + wholeTooBig}));
  EXPECT_TRUE(fake.desktop.systemLogLines.empty()) << "the page's log is not used";
}

TEST_F(PhotosTest, APageThatGoesLosesItsUrlsAndTheNextPageGetsWhatItMissed) {
  const std::string first = picture("first.png", kPngHead);
  const std::string second = picture("second.png", kPngHead);
  intake.pageReady();
  intake.open(first);
  fake.clock.runBackground();
  ASSERT_EQ(sent().size(), 1u);
  const std::string firstUrl = arg(0, "url");

  intake.open(second);  // being examined when the page goes
  intake.pageGone();
  EXPECT_FALSE(links.take(firstUrl)) << "the URL went with the page";
  // The examination ends with no page to send to, so second.png stays queued for the next one.
  // first.png was already handed over and is not offered again.
  fake.clock.runBackground();
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ(intake.queued(), std::deque<std::string>{second});

  intake.pageReady();
  fake.clock.runBackground();
  ASSERT_EQ(sent().size(), 2u);
  expectPhoto(links, 1, "second.png", second, "image/png");
}

// Each byte that is not valid UTF-8 becomes one U+FFFD, so a cut-short pair gives two. Controls
// below 0x20 become the sign at U+2400 plus their code: 0x1B turns into U+241B. DEL becomes U+2421
// and a C1 control U+FFFD. Direction marks are dropped: with U+202E kept, linegnp.exe would be
// drawn as lineexe.png.
TEST(PhotoNames, ShownAsTextWithControlsVisibleAndNoDirectionOverrides) {
  const std::pair<std::string, std::string> rows[] = {
      {"plain.png", "plain.png"},
      {"\u00E9t\u00E9 \U0001F600.png", "\u00E9t\u00E9 \U0001F600.png"},
      {"caf\xE9.png", "caf\uFFFD.png"},
      {"\xE2\x82.png", "\uFFFD\uFFFD.png"},    // a sequence cut short
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // an overlong "/"
      {"", ""},
      {"esc\x1B[31mred.png", "esc\u241B[31mred.png"},
      {"tab\tnew\nline\x7F.png", "tab\u2409new\u240Aline\u2421.png"},
      {"c1\xC2\x85\xC2\x9B.png", "c1\uFFFD\uFFFD.png"},
      {"line\u202Egnp.exe", "linegnp.exe"},
      {"\u2066a\u2069\u200E\u200F\u202A\u202B\u202C\u202D\u061Cb", "ab"},
      {"\u05E9\u05DC\u05D5\u05DD.png", "\u05E9\u05DC\u05D5\u05DD.png"},  // Hebrew stays
  };
  for (const auto& [bytes, shown] : rows) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(text::displayName(bytes), shown);
  }
}

TEST(PhotoFormats, KnownByTheirFirstBytesWhateverTheirName) {
  // The two differ only in the size of the second header, at byte 14: 0x28 is 40, which is
  // accepted, and 0x29 is 41, which is not.
  const std::string bmp40 = std::string("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18);
  const std::string bmpOdd = std::string("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x29\0\0\0", 18);
  // Builds the ftyp box that opens an ISO media file: a four-byte size, ftyp, the main brand, four
  // bytes of version and the other brands. The size is 8 plus the brands, so 16 bytes of brands
  // give 24. Only its lowest byte is filled, so brands may be at most 247 bytes long.
  auto iso = [](std::string brands) {
    const std::string size(1, static_cast<char>(8 + brands.size()));
    return std::string("\0\0\0", 3) + size + "ftyp" + brands;
  };
  // Samples that hold a NUL give their length, or they would stop there: "II*\0" would come out as
  // three bytes. The row whose main brand is mif1 is AVIF because of the avif brand further on.
  const std::pair<std::string, std::optional<PhotoFormat>> rows[] = {
      {kJpegHead, PhotoFormat::kJpeg},
      {kPngHead, PhotoFormat::kPng},
      {"GIF87a", PhotoFormat::kGif},
      {kGifHead, PhotoFormat::kGif},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), PhotoFormat::kWebp},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},
      {std::string("II*\0", 4), PhotoFormat::kTiff},
      {std::string("MM\0*", 4), PhotoFormat::kTiff},
      {std::string("II+\0", 4), PhotoFormat::kTiff},
      {"\xFF\x0A\xFA", PhotoFormat::kJxl},
      {std::string("\0\0\0\x0CJXL \r\n\x87\n", 12), PhotoFormat::kJxl},
      {bmp40, PhotoFormat::kBmp},
      {bmpOdd, std::nullopt},
      {"BM", std::nullopt},
      {kHeicHead, PhotoFormat::kHeif},
      {iso(std::string("mif1\0\0\0\0mif1avif", 16)), PhotoFormat::kAvif},
      {iso(std::string("avif\0\0\0\0", 8)), PhotoFormat::kAvif},
      {iso(std::string("isom\0\0\0\0isomavc1", 16)), std::nullopt},  // a video
      {"<svg xmlns=\"http://www.w3.org/2000/svg\">", std::nullopt},
      {"<?xml version=\"1.0\"?>", std::nullopt},
      {"%PDF-1.7", std::nullopt},
      {"%!PS-Adobe-3.0", std::nullopt},
      {"\x89PNG\r\n", std::nullopt},  // cut short
      {"", std::nullopt},
  };
  for (const auto& [head, format] : rows) {
    SCOPED_TRACE(head);
    EXPECT_EQ(sniffPhotoFormat(head), format);
  }
}

TEST(PhotoFormats, SizesAreCheckedBeforeDecoding) {
  struct Row {
    PhotoFormat format;
    PictureSize size;
    SizeVerdict verdict;
  };
  // 16000 x 10000 is exactly 160 million pixels and passes; one more row makes 160,016,000 and
  // fails. HEIF has a lower limit, somewhere from 48 million up to 60 million, and GIF is refused
  // at 144 million. UINT32_MAX plus one is added in 64 bits; in 32 bits it would wrap to 0 and the
  // picture would count as empty.
  const Row rows[] = {
      {PhotoFormat::kJpeg, {6000, 4000}, SizeVerdict::kAccept},
      {PhotoFormat::kPng, {12000, 12000}, SizeVerdict::kAccept},  // streamed: 144 MP
      {PhotoFormat::kPng, {16000, 10000}, SizeVerdict::kAccept},  // exactly 160 MP
      {PhotoFormat::kPng, {16000, 10001}, SizeVerdict::kTooManyPixels},
      {PhotoFormat::kJpeg, {65000, 65000}, SizeVerdict::kTooManyPixels},
      {PhotoFormat::kTiff, {UINT32_MAX + uint64_t{1}, 1}, SizeVerdict::kTooManyPixels},
      {PhotoFormat::kHeif, {8000, 6000}, SizeVerdict::kAccept},  // 48 MP, decoded whole
      {PhotoFormat::kHeif, {10000, 6000}, SizeVerdict::kTooManyPixels},
      {PhotoFormat::kGif, {12000, 12000}, SizeVerdict::kTooManyPixels},
      {PhotoFormat::kJpeg, {0, 10}, SizeVerdict::kEmpty},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.size.width) + "x" + std::to_string(row.size.height));
    EXPECT_EQ(checkPictureSize(row.format, row.size), row.verdict);
  }
}

// The picker, the desktop file and the AppStream data (the templates they are made from) offer
// the same types: those the intake takes.
TEST(PhotoFormats, EveryPlaceOffersTheSameTypes) {
  std::vector<std::string> offered = photoMimeTypes();
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, (std::vector<std::string>{"image/avif", "image/bmp", "image/gif", "image/heic",
                                               "image/heif", "image/jpeg", "image/jxl", "image/png",
                                               "image/tiff", "image/webp"}));
  const std::string packaging = POMELYN_TEST_DATA "/../../packaging/";
  std::vector<std::string> desktop;
  {
    // A file that cannot be opened gives no lines, so the list stays empty and the comparison
    // below fails.
    std::ifstream in(packaging + "app.pomelyn.Pomelyn.desktop.in");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("MimeType=", 0) != 0) continue;
      // MimeType= is 9 characters long. A semicolon at the end of the list adds no empty type, as
      // getline finds nothing more to read; two in a row would add one.
      std::istringstream types(line.substr(9));
      for (std::string type; std::getline(types, type, ';');) desktop.push_back(type);
    }
  }
  std::sort(desktop.begin(), desktop.end());
  EXPECT_EQ(desktop, offered) << "the desktop file";
  std::vector<std::string> metainfo;
  {
    std::ifstream in(packaging + "app.pomelyn.Pomelyn.metainfo.xml.in");
    const std::string open = "<mediatype>", close = "</mediatype>";
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find(open);
      if (at == std::string::npos) continue;
      const size_t from = at + open.size();
      metainfo.push_back(line.substr(from, line.find(close) - from));
    }
  }
  std::sort(metainfo.begin(), metainfo.end());
  EXPECT_EQ(metainfo, offered) << "the AppStream data";
}

TEST_F(PhotosTest, SelfTestOnlyNotesOpenedFiles) {
  enterSelfTest();
  launch();
  // This request comes before the page is ready and the next one after it; each is noted on one
  // line with its files, and neither reaches the queue.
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

class PickerTest : public PhotosTest {
 protected:
  struct Answers {
    // Tells a request not yet answered from one answered with nothing, as paths is nullopt in both
    // cases.
    int calls = 0;
    std::optional<std::vector<std::string>> paths;
  };
  void ask(Answers& answers) {
    // Holds answers by reference, and a request left unanswered answers when it is destroyed, so
    // it must be answered before its Answers goes out of scope.
    app().runOpenPanel([&answers](std::optional<std::vector<std::string>> paths) {
      ++answers.calls;
      answers.paths = std::move(paths);
    });
  }
};

TEST_F(PickerTest, OffersPhotosOnlyAndTheChosenOneGoesThroughTheIntake) {
  const std::string chosenPath = picture("chosen.png", kPngHead);
  launch();
  fake::ReplyProbe ready;
  app().userContentController({{"action", "ready"}}, ready.reply());
  Answers chosen;
  ask(chosen);
  ASSERT_EQ(fake.desktop.choosers.size(), 1u);
  EXPECT_EQ(fake.desktop.choosers[0].request.title, "Choose a photo to turn into a living puzzle");
  EXPECT_EQ(fake.desktop.choosers[0].request.mimeTypes, photoMimeTypes());
  EXPECT_EQ(chosen.calls, 0);
  // The choice does not go back through the page's input, which gets nothing; the photo arrives by
  // the intake's script call.
  fake.desktop.choosers[0].completion(chosenPath);
  fake.desktop.choosers[0].completion("/photos/b.png");  // a second answer is dropped
  EXPECT_EQ(chosen.calls, 1);
  EXPECT_EQ(chosen.paths, std::nullopt) << "the page's input decodes nothing itself";
  fake.clock.runBackground();
  ASSERT_EQ(sent().size(), 1u);
  expectPhoto(app().photoLinks(), 0, "chosen.png", chosenPath, "image/png");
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
  // Clearing the list destroyed this completion too, but it had been used and does not answer
  // again.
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
