// Base64: the alphabet, encoding onto fixed strings with their capacity rule,
// and both decoders with padding, bad characters and short buffers.
#include "support/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/fixed_string.h"

namespace {

vorl_fixed_string filled_to(int length) {
  vorl_fixed_string s;
  s.append(std::string(length, '.').c_str());
  return s;
}

TEST(base64, Alphabet) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int v = 0; v < 64; v++) {
    EXPECT_EQ(base64_digit(v), alphabet[v]) << v;
    EXPECT_EQ(base64_char_value(alphabet[v]), v) << alphabet[v];
  }
  EXPECT_EQ(base64_digit(62), '+');
  EXPECT_EQ(base64_digit(63), '/');
  for (int v : {64, 65, 1000, -1, -64}) EXPECT_EQ(base64_digit(v), '=') << v;
  for (char c : {'=', '\n', ' ', '-', '_', '\0', '\x80'}) EXPECT_EQ(base64_char_value(c), 0) << int(c);
}

TEST(base64, EncodesOntoTheEndOfTheString) {
  struct encode_case {
    std::string bytes;
    const char* expected;
  };
  const encode_case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {"user:pass word", "dXNlcjpwYXNzIHdvcmQ="},
  };
  for (const encode_case& c : cases) {
    vorl_fixed_string s;
    s.append("> ");
    EXPECT_EQ(base64_encode(s, c.bytes.data(), static_cast<int>(c.bytes.size())), 1) << c.expected;
    EXPECT_EQ(std::string(s.text), std::string("> ") + c.expected);
    if (c.bytes.find('\0') == std::string::npos) {
      vorl_fixed_string t;
      EXPECT_EQ(base64_encode_string(t, c.bytes.c_str()), 1);
      EXPECT_STREQ(t.text, c.expected);
    }
  }
}

TEST(base64, EncodingRefusals) {
  vorl_fixed_string s;
  EXPECT_EQ(base64_encode(s, nullptr, 3), 0);
  EXPECT_EQ(base64_encode_string(s, nullptr), 0);
  EXPECT_EQ(base64_encode(s, "abc", 0), 1);
  EXPECT_EQ(base64_encode(s, "abc", -2), 1);
  EXPECT_EQ(s.length, 0);
}

TEST(base64, EncodingNearTheCapacity) {
  struct capacity_case {
    const char* name;
    int length;
    const char* bytes;
    int result;
    std::string appended;
    int length_after;
  };
  const capacity_case cases[] = {
      {"cut after five characters", 5994, "foob", 0, "Zm9vY", 5999},
      {"ends exactly at 5999", 5995, "foo", 0, "Zm9v", 5999},
      {"ends at 5998", 5994, "foo", 1, "Zm9v", 5998},
      {"nothing to add at 5999", 5999, "", 0, "", 5999},
      {"a cut string stays cut", 6000, "f", 0, "", 6000},
  };
  for (const capacity_case& c : cases) {
    vorl_fixed_string s = filled_to(c.length);
    int before = std::string(s.text).size();
    EXPECT_EQ(base64_encode_string(s, c.bytes), c.result) << c.name;
    EXPECT_EQ(std::string(s.text).substr(before), c.appended) << c.name;
    EXPECT_EQ(s.length, c.length_after) << c.name;
  }
}

TEST(base64, Decode) {
  struct decode_case {
    const char* name;
    const char* text;
    int size;
    int result;
    std::string bytes;
  };
  const decode_case cases[] = {
      {"exact fit", "Zm9vYmFy", 6, 6, "foobar"},
      {"one byte short", "Zm9vYmFy", 5, 0, ""},
      {"padded, exact fit", "Zg==", 1, 1, "f"},
      {"padded, roomy", "Zm8=", 10, 2, "fo"},
      {"without padding", "Zm8", 2, 2, "fo"},
      {"three bytes fit, a further character does not", "Zm9vY", 3, 0, ""},
      {"stops at the first '='", "Zm8=Zm9v", 10, 2, "fo"},
      {"'=' after a full buffer", "Zm9v=junk", 3, 3, "foo"},
      {"starts with '='", "=Zm9v", 10, 0, ""},
      {"empty", "", 10, 0, ""},
      {"size zero", "Zm9v", 0, 0, ""},
      {"negative size", "Zm9v", -1, 0, ""},
      {"a line break decodes as zero and shifts the rest", "Zm\n9v", 10, 3, "f\x60\x3d"},
      {"binary", "AP/+", 3, 3, std::string("\0\xff\xfe", 3)},
  };
  for (const decode_case& c : cases) {
    unsigned char buffer[16];
    memset(buffer, 0xAA, sizeof buffer);
    int got = base64_decode(buffer, c.size, c.text);
    EXPECT_EQ(got, c.result) << c.name;
    if (got > 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), c.bytes) << c.name;
    }
    int limit = c.size > 0 ? c.size : 0;
    for (int i = limit; i < 16; i++) EXPECT_EQ(buffer[i], 0xAA) << c.name << ": wrote past the size at " << i;
  }
  EXPECT_EQ(base64_decode(nullptr, 4, nullptr), 0);
}

TEST(base64, DecodeToString) {
  vorl_fixed_string s;
  s.append("> ");
  EXPECT_EQ(base64_decode_to_string(s, "Zm9vYmFy"), 1);
  EXPECT_STREQ(s.text, "> foobar");
  EXPECT_EQ(base64_decode_to_string(s, "IQ==trailing"), 1);
  EXPECT_STREQ(s.text, "> foobar!");
  EXPECT_EQ(base64_decode_to_string(s, nullptr), 0);

  vorl_fixed_string zeros;
  EXPECT_EQ(base64_decode_to_string(zeros, "AAA="), 1);
  EXPECT_EQ(zeros.length, 2) << "decoded NUL bytes are stored";

  vorl_fixed_string nearly = filled_to(5998);
  EXPECT_EQ(base64_decode_to_string(nearly, "Zm9v"), 0);
  EXPECT_EQ(nearly.length, 5999);
  EXPECT_EQ(nearly.text[5998], 'f');
  vorl_fixed_string roomy = filled_to(5996);
  EXPECT_EQ(base64_decode_to_string(roomy, "Zm8"), 1);
  EXPECT_EQ(roomy.length, 5998);
}

TEST(base64, RoundTripsEveryLengthAndByte) {
  std::string bytes;
  for (int i = 0; i < 300; i++) bytes += static_cast<char>((i * 7 + 3) & 0xff);
  for (size_t length = 0; length <= bytes.size(); length++) {
    vorl_fixed_string encoded;
    ASSERT_EQ(base64_encode(encoded, bytes.data(), static_cast<int>(length)), 1);
    ASSERT_EQ(static_cast<size_t>(encoded.length), (length + 2) / 3 * 4);
    unsigned char decoded[300];
    int got = base64_decode(decoded, static_cast<int>(length), encoded.text);
    ASSERT_EQ(got, static_cast<int>(length)) << length;
    ASSERT_EQ(std::string(reinterpret_cast<char*>(decoded), got), bytes.substr(0, length)) << length;
    vorl_fixed_string back;
    ASSERT_EQ(base64_decode_to_string(back, encoded.text), 1);
    ASSERT_EQ(std::string(back.text, back.length), bytes.substr(0, length)) << length;
  }
}

}  // namespace
