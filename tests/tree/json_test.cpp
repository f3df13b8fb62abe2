// The JSON reader: documents read as written, with their members in file
// order; every fault is one line naming what stands there, never a broken
// byte; strings hold no half of a surrogate pair.
#include "tree/json.h"

#include <gtest/gtest.h>

#include <string>

namespace silvix {
namespace {

std::string error_of(const std::string& text) {
  try {
    parse_json(text);
  } catch (const JsonError& error) {
    return error.what();
  }
  return "no error";
}

TEST(JsonReader, ReadsEveryKindOfValue) {
  const JsonDocument document =
      parse_json(" {\"a\": [1, -2.5e3, true, false, null, \"x\\u00e9\\ud83d\\ude00\\n\"], \"b\": {}, \"c\": [], \"a\": 0}");
  const JsonValue& root = document.root();
  ASSERT_EQ(root.kind, JsonValue::OBJECT);
  ASSERT_EQ(root.members().size(), 4u);
  EXPECT_EQ(root.members()[1].name, "b");
  // The first member of a name is found.
  const JsonValue* a = root.find("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->items().size(), 6u);
  EXPECT_EQ(a->items()[0].number, 1.0);
  EXPECT_EQ(a->items()[1].number, -2500.0);
  EXPECT_TRUE(a->items()[2].boolean);
  EXPECT_EQ(a->items()[3].kind, JsonValue::BOOLEAN);
  EXPECT_FALSE(a->items()[3].boolean);
  EXPECT_EQ(a->items()[4].kind, JsonValue::NUL);
  EXPECT_EQ(a->items()[5].text(), "x\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_TRUE(root.find("b")->members().empty());
  EXPECT_TRUE(root.find("c")->items().empty());
  EXPECT_EQ(root.find("d"), nullptr);
  // Bytes that are not ASCII inside a string are kept as the file held them.
  EXPECT_EQ(parse_json("\"caf\xE9\"").root().text(), "caf\xE9");
}

TEST(JsonReader, AMovedDocumentKeepsItsValues) {
  JsonDocument document = parse_json("[[\"first\", [2]], {\"k\": \"v\"}]");
  const JsonDocument moved = std::move(document);
  const JsonValue& root = moved.root();
  EXPECT_EQ(root.items()[0].items()[0].text(), "first");
  EXPECT_EQ(root.items()[0].items()[1].items()[0].number, 2.0);
  EXPECT_EQ(root.items()[1].find("k")->text(), "v");
}

TEST(JsonReader, FaultsNameWhatStandsThere) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"\xEF\xBB\xBF{}", "unexpected UTF-8 byte-order mark (save the file without one) on line 1"},
      {"{\"a\":\n \xC3\xA9}", "unexpected byte 0xC3 (not ASCII) on line 2"},
      {"[1, \xFF]", "unexpected byte 0xFF (not ASCII) on line 1"},
      {"[\x01]", "unexpected byte 0x01 (a control character) on line 1"},
      {"[1, x]", "unexpected character 'x' on line 1"},
      {"\"\\ud800\"", "lone surrogate \\ud800 in a string (half of a pair, which is no character) on line 1"},
      {"\"a\\udc00b\"", "lone surrogate \\udc00 in a string (half of a pair, which is no character) on line 1"},
      {"\"\\ud800\\u0041\"", "bad surrogate pair on line 1"},
      {"\"\\\xE9\"", "bad escape: '\\' before byte 0xE9 on line 1"},
      {"\"\\q\"", "bad escape '\\q' on line 1"},
      {"[1 2]", "expected ',' or ']' on line 1"},
      {"[1 \xE2\x80\x9C]", "expected ',' or ']', found byte 0xE2 (not ASCII) on line 1"},
      {"{\xE2\x80\x9C" "a\": 1}", "expected a member name, found byte 0xE2 (not ASCII) on line 1"},
      {"{\"a\"\x7F: 1}", "expected ':', found byte 0x7F (a control character) on line 1"},
      {"{} {}", "unexpected text after the end of the document on line 1"},
      {std::string(kJsonNestingLimit + 1, '['), "nesting deeper than 2000 levels on line 1"},
      {std::string(kJsonNestingLimit, '[') + std::string(kJsonNestingLimit, ']'), "no error"},
      {std::string(kJsonNestingLimit - 1, '[') + "1" + std::string(kJsonNestingLimit - 1, ']'), "no error"},
      {std::string(kJsonNestingLimit, '[') + "1" + std::string(kJsonNestingLimit, ']'),
       "nesting deeper than 2000 levels on line 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text.substr(0, 20);
}

TEST(JsonReader, ValuesAreCompact) {
  // Storage per value and per member, whatever the document: a file of
  // short values takes a few times its own bytes.
  EXPECT_LE(sizeof(JsonValue), 16u);
  EXPECT_LE(sizeof(JsonMember), 32u);
}

TEST(JsonText, PrintableTextShowsStrayBytesAsHex) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9", "caf\\xE9"},
      {"two\nlines", "two\\x0Alines"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable_text(c.text), c.shown);
}

}  // namespace
}  // namespace silvix
