/*
 * Turns URLs of the app's own scheme into open files or failures and checks what comes back. The
 * static BundleScheme::answer is called directly with a root folder and a URL, and its result is a
 * variant holding either a SchemeResponse or a SchemeFailure. The fixture drives a BundleScheme
 * object instead, whose start() leaves the work to the fake clock, so a test sees no answer before
 * it calls runBackground(). That object also serves the photo URLs handed out by PhotoLinks, each
 * good for one request.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "photos/PhotoFile.h"
#include "scheme/BundleScheme.h"

namespace pomelyn {
namespace {

const std::string kData = std::string(POMELYN_TEST_DATA) + "/scheme";
// The root lies one level below the data folder, so /../webx/secret.html aims at a sibling whose
// path begins with the same text as the root's. A bare comparison of prefixes, without the slash
// after `web`, would let it through.
const std::string kRoot = kData + "/web";

// An empty file puts no characters into `bytes` and sets its failbit, but str() still gives the
// empty string that the empty.txt row needs. A file that cannot be opened gives an empty string as
// well.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Builds paths too long to write out. 5000 times `x/../` is 25,000 characters that collapse to
// nothing, so that row is served only if the path is normalised before the file system sees it.
// 50,000 times `a/` stays 100,000 characters long, and opening it fails.
std::string repeat(const std::string& part, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// The bytes a response serves, read from its open file.
std::string bodyOf(const SchemeResponse& response) {
  // A failed read becomes a text that shows up in the caller's failed comparison, where value()
  // would throw.
  return files::readToEnd(response.body.fd.get(), response.body.size).value_or("<read error>");
}

// Checks that `answer` serves `file` (relative to `root`) as `type` for `url`.
void expectServes(const SchemeAnswer& answer, const std::string& url, const std::string& root,
                  const std::string& file, const std::string& type) {
  const auto* response = std::get_if<SchemeResponse>(&answer);
  // A failed ASSERT returns from this helper only, so a caller that loops over rows still goes on
  // to the next one.
  ASSERT_NE(response, nullptr) << "failed instead of serving " << file;
  const std::string body = fileBytes(root + "/" + file);
  // The URL comes back as it was asked for, with its query, fragment and dot segments, although
  // the file was found by the decoded and normalised path.
  EXPECT_EQ(response->url, url);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->httpVersion, "HTTP/1.1");
  EXPECT_EQ(bodyOf(*response), body);
  // The whole map is compared, so an extra header fails as surely as a missing one. The length
  // expected comes from a separate read of the file.
  const std::map<std::string, std::string> headers{
      {"Content-Type", type},
      {"Content-Length", std::to_string(body.size())},
      {"Access-Control-Allow-Origin", "*"},
  };
  EXPECT_EQ(response->headers, headers);
}

TEST(BundleScheme, AnswersEveryRequestFromInsideTheRootOnly) {
  struct Row {
    const char* label;
    std::string url;
    std::optional<std::string> file;  // nothing: the failure
    // Rows that expect a failure leave this out.
    std::string type = "";
  };
  // Only an empty path or a single slash stands for index.html. `/.` and `//` lead to the root
  // folder itself, and a folder is a failure just as /img is.
  const std::string base = "pomelyn://app";
  // Paths encoded twice are decoded twice: a%2520b.png becomes a%20b.png and then `a b.png`, while
  // %252e%252e becomes %2e%2e and then `..`. The test for leaving the root must therefore look at
  // the path after the last decoding, or the second form would pass as a harmless name.
  const Row rows[] = {
      {"root with slash", base + "/", "index.html", "text/html"},
      {"root without slash", base, "index.html", "text/html"},
      {"query kept in the URL", base + "/index.html?selftest", "index.html", "text/html"},
      {"fragment ignored", base + "/index.html#top", "index.html", "text/html"},
      {"query that looks like a path", base + "/index.html?/../outside.txt", "index.html",
       "text/html"},
      {"any host names the same files", "pomelyn://elsewhere:8/js/app.js", "js/app.js",
       "text/javascript"},
      {"upper-case extension", base + "/img/Board.PNG", "img/Board.PNG", "image/png"},
      {"woff is not in the table", base + "/fonts/title.woff", "fonts/title.woff",
       "application/octet-stream"},
      {"woff2", base + "/fonts/title.woff2", "fonts/title.woff2", "font/woff2"},
      {"css", base + "/css/style.css", "css/style.css", "text/css"},
      {"json", base + "/data.json", "data.json", "application/json"},
      {"svg", base + "/icon.svg", "icon.svg", "image/svg+xml"},
      {"JPEG", base + "/photo.JPEG", "photo.JPEG", "image/jpeg"},
      {"no extension", base + "/LICENSE", "LICENSE", "application/octet-stream"},
      {"space encoded once", base + "/a%20b.png", "a b.png", "image/png"},
      {"space encoded twice", base + "/a%2520b.png", "a b.png", "image/png"},
      {"empty file", base + "/empty.txt", "empty.txt", "application/octet-stream"},
      {"dot segments that stay inside", base + "/img/.././/js//app.js", "js/app.js",
       "text/javascript"},
      {"encoded slash inside the root", base + "/img%2FBoard.PNG", "img/Board.PNG", "image/png"},
      {"long path that normalises inside", base + "/" + repeat("x/../", 5000) + "index.html",
       "index.html", "text/html"},

      {"parent folder", base + "/../outside.txt", std::nullopt},
      {"sibling folder with the root's name as prefix", base + "/../webx/secret.html",
       std::nullopt},
      {"encoded dots", base + "/%2e%2e/outside.txt", std::nullopt},
      {"encoded dots, upper case", base + "/%2E%2E/webx/secret.html", std::nullopt},
      {"dots encoded twice", base + "/%252e%252e/outside.txt", std::nullopt},
      {"dots encoded twice into the sibling", base + "/%252e%252e/webx/secret.html", std::nullopt},
      {"encoded slashes", base + "/..%2Fwebx%2Fsecret.html", std::nullopt},
      {"slashes encoded twice", base + "/%2e%2e%252fwebx%252fsecret.html", std::nullopt},
      {"climbing far above the root", base + "/" + repeat("../", 1000) + "outside.txt",
       std::nullopt},
      {"sub-folder with slash", base + "/img/", std::nullopt},
      {"sub-folder without slash", base + "/img", std::nullopt},
      {"the root itself", base + "/.", std::nullopt},
      {"double slash is not the root", base + "//", std::nullopt},
      {"missing file", base + "/missing.html", std::nullopt},
      {"NUL would truncate to index.html", base + "/index.html%00.png", std::nullopt},
      {"NUL encoded twice", base + "/index.html%2500", std::nullopt},
      {"bytes that are not UTF-8", base + "/%ff.html", std::nullopt},
      {"overlong UTF-8 dots", base + "/%C0%AE%C0%AE/outside.txt", std::nullopt},
      {"stray percent", base + "/100%.png", std::nullopt},
      {"name too long for the file system", base + "/" + repeat("a/", 50000) + "index.html",
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const SchemeAnswer answer = BundleScheme::answer(kRoot, row.url);
    if (row.file) {
      expectServes(answer, row.url, kRoot, *row.file, row.type);
    } else {
      EXPECT_TRUE(std::holds_alternative<SchemeFailure>(answer));
    }
  }
}

TEST(BundleScheme, RootIsNormalisedLikeThePath) {
  // All three spellings mean kRoot. If the root were compared as given, the normalised path of a
  // good file would not begin with it and would be refused. The sibling is asked for too, so that
  // normalising the root does not loosen the check.
  for (const std::string& root : {kRoot + "/", kRoot + "//img/..", kData + "/./web"}) {
    SCOPED_TRACE(root);
    expectServes(BundleScheme::answer(root, "pomelyn://app/img/Board.PNG"),
                 "pomelyn://app/img/Board.PNG", kRoot, "img/Board.PNG", "image/png");
    EXPECT_TRUE(std::holds_alternative<SchemeFailure>(
        BundleScheme::answer(root, "pomelyn://app/../webx/secret.html")));
  }
}

TEST(BundleScheme, RefusesWhatIsNoRegularFileWithoutBlocking) {
  fake::TempDir dir;
  // Without the pipe the request below would fail as a missing file and the test would pass for
  // the wrong reason.
  ASSERT_EQ(mkfifo((dir.path + "/pipe.js").c_str(), 0600), 0);
  // Opening a pipe for reading would wait for a writer that never comes.
  EXPECT_TRUE(std::holds_alternative<SchemeFailure>(
      BundleScheme::answer(dir.path, "pomelyn://app/pipe.js")));
  EXPECT_TRUE(std::holds_alternative<SchemeFailure>(BundleScheme::answer("", "pomelyn://app/")));
}

TEST(BundleScheme, ContentTypeByExtension) {
  // The extension is given without its dot and its case does not matter. It must match as a whole:
  // `woff` and `htm` get the general type although `woff2` and `html` are known.
  const std::pair<const char*, const char*> rows[] = {
      {"html", "text/html"},
      {"HTML", "text/html"},
      {"js", "text/javascript"},
      {"css", "text/css"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"JpEg", "image/jpeg"},
      {"woff2", "font/woff2"},
      {"json", "application/json"},
      {"htm", "application/octet-stream"},
      {"mjs", "application/octet-stream"},
      {"woff", "application/octet-stream"},
      {"gif", "application/octet-stream"},
      {"webp", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& [extension, type] : rows) {
    SCOPED_TRACE(extension);
    EXPECT_EQ(BundleScheme::contentType(extension), type);
  }
}

TEST(BundleScheme, LinksServeOnlyWhatResolvesInsideTheRoot) {
  fake::TempDir dir;
  const std::string web = dir.path + "/web";
  std::filesystem::create_directories(web + "/sub");
  std::filesystem::create_directories(dir.path + "/webx");
  // The temporary stream is destroyed at the end of the statement, which closes the file, so its
  // content is there for the requests below.
  std::ofstream(web + "/data.json") << "[1]";
  std::ofstream(dir.path + "/outside.txt") << "outside";
  std::ofstream(dir.path + "/webx/x.html") << "sibling";
  // A relative target is resolved from the link's own folder: sub/up.json leads to
  // web/sub/../data.json, which is web/data.json. By their names alone all of these lie inside the
  // root, so only resolving the links tells the good from the bad.
  const std::pair<std::string, std::string> links[] = {
      {"in.json", "data.json"},
      {"sub/up.json", "../data.json"},
      {"absin.json", web + "/data.json"},
      {"out.txt", "../outside.txt"},
      {"abs.txt", dir.path + "/outside.txt"},
      {"outdir", "../webx"},
      {"environ", "/proc/self/environ"},
  };
  for (const auto& [link, target] : links)
    std::filesystem::create_symlink(target, web + "/" + link);
  // Here the root itself is a link. Its files resolve to paths under web, so the root has to be
  // resolved as well before the two are compared.
  std::filesystem::create_directory_symlink(web, dir.path + "/linked-root");

  const struct {
    std::string root, path;
    bool served;
  } rows[] = {
      {web, "in.json", true},        {web, "sub/up.json", true},
      {web, "absin.json", true},     {dir.path + "/linked-root", "data.json", true},
      {web, "out.txt", false},       {web, "abs.txt", false},
      {web, "outdir/x.html", false}, {web, "environ", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.root + " " + row.path);
    SchemeAnswer answer = BundleScheme::answer(row.root, "pomelyn://app/" + row.path);
    auto* response = std::get_if<SchemeResponse>(&answer);
    ASSERT_EQ(response != nullptr, row.served);
    if (response) {
      // Every row that is served ends at data.json, so one body fits them all.
      EXPECT_EQ(bodyOf(*response), "[1]");
    }
  }
}

// Members are initialised in the order of their declaration: `dir`, `fake` and `links` must stay
// above `scheme`, which takes something from each. The constructor's body runs last, so `scheme`
// is given a root that does not exist yet, and the folder is needed only once a request is
// answered.
class SchemeServerTest : public ::testing::Test {
 protected:
  SchemeServerTest() {
    std::filesystem::create_directories(dir.path + "/web");
    std::ofstream(dir.path + "/web/index.html") << "<p>home</p>";
    std::ofstream(photoPath) << "photo bytes";
  }
  // Starts a request; its answers are collected in `answers`.
  void start(const std::string& url) {
    // The callback keeps the fixture's address, so a test must run the background work before it
    // ends. Collecting the answers in a list lets a test notice a request answered twice or not at
    // all.
    scheme.start(url, [this](SchemeAnswer answer) { answers.push_back(std::move(answer)); });
  }

  fake::TempDir dir;
  fake::FakePlatform fake;
  PhotoLinks links;
  BundleScheme scheme{dir.path + "/web", links, fake.clock, openPhotoToServe};
  const std::string photoPath = dir.path + "/Photo 1.png";
  std::vector<SchemeAnswer> answers;
};

TEST_F(SchemeServerTest, FilesAreOpenedOffTheMainThreadAndAnsweredOnce) {
  start("pomelyn://app/index.html");
  EXPECT_TRUE(answers.empty()) << "answered only from the main thread, after the worker";
  fake.clock.runBackground();
  ASSERT_EQ(answers.size(), 1u);
  auto* response = std::get_if<SchemeResponse>(&answers[0]);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->headers.at("Content-Type"), "text/html");
  EXPECT_EQ(bodyOf(*response), "<p>home</p>");
}

TEST_F(SchemeServerTest, APhotoUrlServesItsFileOnceAndNothingElseEver) {
  const std::string url = *links.add({photoPath, "image/png", nullptr});
  const std::string token = url.substr(url.rfind('/') + 1);
  // This file has the token as its name. If a photo URL that is used up fell through to the game's
  // folder, as other hosts' URLs do, this file would be served and the misses below would notice.
  std::ofstream(dir.path + "/web/" + token) << "a file of the game's folder";

  start(url);
  fake.clock.runBackground();
  ASSERT_EQ(answers.size(), 1u);
  auto* response = std::get_if<SchemeResponse>(&answers[0]);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->url, url);
  EXPECT_EQ(response->headers,
            (std::map<std::string, std::string>{{"Content-Type", "image/png"},
                                                {"Content-Length", "11"},
                                                {"Access-Control-Allow-Origin", "*"}}));
  EXPECT_EQ(bodyOf(*response), "photo bytes");

  // Used, guessed, or another host's: like a missing file, never a file of the game's folder.
  const std::string misses[] = {url,
                                url.substr(0, url.size() - 1) + (url.back() == '0' ? "1" : "0"),
                                "pomelyn://photo/index.html", "pomelyn://photo/"};
  // The guessed URL differs from the real one in its last character only: a final 0 becomes 1, and
  // anything else becomes 0, so it can never equal the real one by chance.
  for (const std::string& miss : misses) {
    SCOPED_TRACE(miss);
    // Cleared so that the count below is of this request alone.
    answers.clear();
    start(miss);
    fake.clock.runBackground();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SchemeFailure>(answers[0]));
  }
}

TEST_F(SchemeServerTest, APhotoThatWentOrGrewTooLargeIsMissing) {
  const std::string gone = *links.add({photoPath, "image/png", nullptr});
  // The link is made before its file exists, so what counts is the state of the file when the URL
  // is requested.
  const std::string grown = *links.add({dir.path + "/grown.jpg", "image/jpeg", nullptr});
  std::filesystem::remove(photoPath);
  std::ofstream(dir.path + "/grown.jpg") << "x";
  // One byte over the limit is the smallest size that must be refused. resize_file extends the
  // file without the test having to write that much.
  std::filesystem::resize_file(dir.path + "/grown.jpg", maxPhotoBytes + 1);
  start(gone);
  start(grown);
  fake.clock.runBackground();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<SchemeFailure>(answers[0]));
  EXPECT_TRUE(std::holds_alternative<SchemeFailure>(answers[1]));
}

}  // namespace
}  // namespace pomelyn
