/*
 * Checks the URLs that stand for photos. PhotoLinks::add makes a fresh one, take trades it for its
 * photo and forgets it, and expireAll cancels those not yet taken. isPhotoUrl looks at scheme and
 * host alone, so it says yes to URLs that take refuses.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "scheme/PhotoLinks.h"

namespace pomelyn {
namespace {

TEST(PhotoLinks, EachUrlIsRandomAndAnswersOnce) {
  PhotoLinks links;
  std::set<std::string> urls;
  for (int i = 0; i < 1000; ++i) {
    auto url = links.add({"/photos/" + std::to_string(i) + ".jpg", "image/jpeg", nullptr});
    ASSERT_TRUE(url);
    ASSERT_TRUE(url->starts_with("pomelyn://photo/")) << *url;
    // The text before the token is 16 characters long; the 32 hex digits after it carry 4 bits
    // each.
    const std::string token = url->substr(16);
    EXPECT_EQ(token.size(), 32u) << "128 bits";
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    urls.insert(*url);
  }
  EXPECT_EQ(urls.size(), 1000u);

  const std::string url = *urls.begin();
  auto photo = links.take(url);
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->mime, "image/jpeg");
  EXPECT_FALSE(links.take(url)) << "a URL answers once";
  EXPECT_EQ(links.size(), 999u);
}

TEST(PhotoLinks, UnknownUsedAndExpiredUrlsNameNothing) {
  PhotoLinks links;
  const std::string url = *links.add({"/p/a.png", "image/png", nullptr});
  const std::string token = url.substr(16);
  const std::string rows[] = {
      "pomelyn://photo/",
      "pomelyn://photo/" + token.substr(1),
      url + "0",
      "pomelyn://photo/" + std::string(32, '0'),
      "pomelyn://app/" + token,
      "pomelyn://photo/" + token + "/..",
  };
  for (const std::string& guess : rows) {
    SCOPED_TRACE(guess);
    EXPECT_FALSE(links.take(guess));
  }
  // This still works after all the guesses above, so a failed take uses nothing up.
  EXPECT_TRUE(links.take(url + "?again#x")) << "the query and fragment are not part of the name";

  const std::string later = *links.add({"/p/b.png", "image/png", nullptr});
  links.expireAll();
  EXPECT_FALSE(links.take(later));
}

TEST(PhotoLinks, PhotoHostIsKnownWhateverItsCase) {
  // The host has to match whole: photos is refused, while photo may be followed by a slash, a
  // query or nothing.
  const std::pair<std::string, bool> rows[] = {
      {"pomelyn://photo/abc", true},    {"POMELYN://Photo/abc", true},
      {"pomelyn://photo", true},        {"pomelyn://photo?x", true},
      {"pomelyn://app/photo/x", false}, {"pomelyn://photos/abc", false},
      {"pomelyn:photo/abc", false},     {"other://photo/abc", false},
  };
  for (const auto& [url, expected] : rows) {
    SCOPED_TRACE(url);
    EXPECT_EQ(PhotoLinks::isPhotoUrl(url), expected);
  }
}

}  // namespace
}  // namespace pomelyn
