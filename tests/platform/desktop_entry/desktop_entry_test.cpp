// The "[Desktop Entry]" group reader: which lines count, how keys and
// values are trimmed, and stopping early.
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using corvane::platform::ForEachDesktopEntryKey;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies each reported key and value into owned strings, in the order reported; the callback
// returns true every time, so reading always runs to the end of the text.
Pairs ReadAll(std::string_view svText) {
  Pairs v;
  ForEachDesktopEntryKey(svText, [&v](std::string_view svKey, std::string_view svValue) {
    v.emplace_back(svKey, svValue);
    return true;
  });
  return v;
}

// One table row; szName becomes the test's name through the naming lambda at the end of the
// instantiation, so it must use only letters, digits and underscores, as gtest requires.
struct EntryCase {
  const char* szName;   // the case
  std::string strText;  // the file's text
  Pairs vWant;          // the keys reported, in order
};

class DesktopEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DesktopEntryTest, ReportsTheGroupsKeyLines) {
  // Compares the whole list, so order, duplicates and empty keys or values all count.
  EXPECT_EQ(ReadAll(GetParam().strText), GetParam().vWant);
}

// The group header must match exactly, in case and spacing, yet blanks and a trailing "\r" around
// a whole line, and around the key and value, are trimmed; only the first '=' splits, so
// "Icon=a=b" gives the value "a=b". The NUL case passes an explicit length of 25 (16 for "[Desktop
// Entry]\n", 9 for "Name=a\0b\n") so the embedded NUL is not taken as the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopEntryTest,
    ::testing::Values(
        EntryCase{"Plain",
                  "[Desktop Entry]\nName=Tool\nExec=tool %f\n",
                  {{"Name", "Tool"}, {"Exec", "tool %f"}}},
        EntryCase{"OtherGroupsAreSkipped",
                  "[Other]\nName=X\n[Desktop Entry]\nName=Y\n[Desktop Action new]\nName=Z\n",
                  {{"Name", "Y"}}},
        EntryCase{"TheGroupNameIsExact", "[desktop entry]\nName=X\n[Desktop Entry ]\nName=Y\n", {}},
        EntryCase{"BlanksAndCarriageReturns",
                  "  [Desktop Entry]  \r\n\tName = My Tool \t\r\n  Icon=tool\r\n",
                  {{"Name", "My Tool"}, {"Icon", "tool"}}},
        EntryCase{"CommentsEmptyLinesAndLinesWithoutEquals",
                  "# top\n\n[Desktop Entry]\n#Name=no\n   \nJunk\nIcon=a=b\n",
                  {{"Icon", "a=b"}}},
        EntryCase{"LocalisedKeysAsTheyStand",
                  "[Desktop Entry]\nName[de]=Werkzeug\nName=Tool\n",
                  {{"Name[de]", "Werkzeug"}, {"Name", "Tool"}}},
        EntryCase{
            "EmptyValueAndEmptyKey", "[Desktop Entry]\nName=\n=x\n", {{"Name", ""}, {"", "x"}}},
        EntryCase{"NoLineEndAtTheEnd", "[Desktop Entry]\nName=Last", {{"Name", "Last"}}},
        EntryCase{"EscapesAreNotUndone",
                  "[Desktop Entry]\nExec=a\\sb \\\\x\n",
                  {{"Exec", "a\\sb \\\\x"}}},
        EntryCase{"NulBytesStayInTheValue",
                  std::string("[Desktop Entry]\nName=a\0b\n", 25),
                  {{"Name", std::string("a\0b", 3)}}},
        EntryCase{"NoGroup", "Name=Tool\n", {}}, EntryCase{"Empty", "", {}}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return info.param.szName; });

TEST(DesktopEntryStopTest, FalseStopsTheReading) {
  int nCalls = 0;
  // Returning false after the first key stops the reader, so "Name=B" is never passed and the call
  // count stays at one.
  ForEachDesktopEntryKey("[Desktop Entry]\nName=A\nName=B\n",
                         [&nCalls](std::string_view, std::string_view svValue) {
                           ++nCalls;
                           EXPECT_EQ(svValue, "A");
                           return false;
                         });
  EXPECT_EQ(nCalls, 1);
}

// Keys and values are views into the caller's text, not copies: the trimmed "Exec" and "run" start
// at their own offsets in strText, so the text must outlive any use of the views.
TEST(DesktopEntryStopTest, ViewsPointIntoTheText) {
  const std::string strText = "[Desktop Entry]\n Exec = run \n";
  ForEachDesktopEntryKey(strText, [&strText](std::string_view svKey, std::string_view svValue) {
    EXPECT_EQ(svKey.data(), strText.data() + strText.find("Exec"));
    EXPECT_EQ(svValue.data(), strText.data() + strText.find("run"));
    return true;
  });
}

}  // namespace
