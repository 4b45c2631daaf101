/*
 * Checks the reporter behind the palladin checks and the Exception class. Death tests call each
 * check in kChecks through a member pointer and match the exit code and stderr text, both without
 * a log and with a log file in a temporary folder. Log tests check what passing checks leave alone
 * and the layout of each log entry. ExceptionTest swaps the report sink for RecordingSink, which
 * fills vRecords, and TearDown restores the old sink and the message-box switch. The Exception
 * cases cover code texts, context prefixes, token positions, the format constructor, the
 * 1023-character cut and the accessors.
 */
#include <palladin/baseobj/exception.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <palladin/util/logobj.h>
#include <palladin/util/pstring.h>

#include "scoped_env.h"
#include "tests/lib/util/instance_guard.h"

using namespace palladin;

namespace {

using corvane_test::ReadFile;
using palladin_test::InstanceGuardTest;

// Captures what the reporter hands to the message sink.
struct SinkRecord {
  ReportKind nKind;
  std::string strTitle;
  std::string strText;
};
// vRecords is shared by all ExceptionTest cases and cleared in each SetUp; RecordingSink copies
// the texts into std::string so they outlive the call.
std::vector<SinkRecord> vRecords;
void RecordingSink(ReportKind nKind, const char* szTitle, const char* szText) {
  vRecords.push_back({nKind, szTitle, szText});
}

class ExceptionTest : public InstanceGuardTest {
 protected:
  void SetUp() override {
    InstanceGuardTest::SetUp();
    vRecords.clear();
    // The old sink is saved before RecordingSink replaces it, so TearDown can put it back.
    pfnOld_ = Exceptions::_get_pfnReportSink();
    Exceptions::_set_pfnReportSink(RecordingSink);
  }
  void TearDown() override {
    Exceptions::_set_pfnReportSink(pfnOld_);
    // Switching message boxes back on matters because MessageBoxesGoToTheSinkUnlessSuppressed
    // turns them off through the class-wide setter.
    Exception::_set_bDisableMessageBoxes(0);
    InstanceGuardTest::TearDown();
  }

 private:
  PFNREPORTSINK pfnOld_ = nullptr;
};

using ReporterDeathTest = InstanceGuardTest;
using ReporterLogTest = InstanceGuardTest;

// Each check: its log prefix and the head of its report.
struct CheckCase {
  const char* szName;
  // All five checks share the signature module, line, text, so one loop can call each one through
  // ->*.
  void (Exceptions::*pfn)(const char*, int32_t, const char*);
  const char* szLogPrefix;
  // The report head is used as a regex by EXPECT_EXIT; note the two spaces before "Line".
  const char* szReportRegex;
};

const CheckCase kChecks[] = {
    {"FailIfNIL", &Exceptions::FailIfNIL, "Failure: NIL pointer in ",
     "Palladin Exception: NIL Pointer Fail: File:: util/x  Line 12 : n>0"},
    {"FailIfNotNIL", &Exceptions::FailIfNotNIL, "Failure: expected NIL pointer in ",
     "Palladin Exception: expected NIL Pointer: File:: util/x  Line 12 : n>0"},
    {"WarnIfNIL", &Exceptions::WarnIfNIL, "Warning: NIL pointer in ",
     "Palladin Exception: NIL pointer Warn: File:: util/x  Line 12 : n>0"},
    {"Assert", &Exceptions::Assert, "Warning: assertion failed in ",
     "Palladin Exception: Assertion Failed: File:: util/x  Line 12 : n>0"},
    {"CritAssert", &Exceptions::CritAssert, "Failure: assertion failed in ",
     "Palladin Exception: Crit Assertion Failed: File:: util/x  Line 12 : n>0"},
};

TEST_F(ReporterDeathTest, ChecksWithoutLogReportAndExitWith204) {
  for (const CheckCase& c : kChecks) {
    // Without a log the whole stderr output must be "Palladin Exception:", a newline, the report
    // and a final newline.
    EXPECT_EXIT((_get_gexeptnsThe()->*c.pfn)("util/x", 12, "n>0"), ::testing::ExitedWithCode(204),
                std::string("Palladin Exception:\n") + c.szReportRegex + "\n$")
        << c.szName;
  }
}

TEST_F(ReporterDeathTest, ChecksWithLogWriteTheLineAndNameTheLog) {
  for (const CheckCase& c : kChecks) {
    // Each check gets its own folder, so lines from one log cannot satisfy another check.
    corvane_test::TempDir dir;
    std::string strLog = dir.str() + "/error.log";
    EXPECT_EXIT(
        {
          _get_gexeptnsThe()->_set_szFilePath(strLog.c_str());
          (_get_gexeptnsThe()->*c.pfn)("util/x", 12, "n>0");
        },
        ::testing::ExitedWithCode(204),
        std::string(c.szReportRegex) + "\nError report written to: " + strLog)
        << c.szName;
    std::string strText = ReadFile(strLog);
    // The log line is the prefix, the module, "at line", the number, " : " and the text.
    EXPECT_NE(strText.find(std::string(c.szLogPrefix) + "util/x at line 12 : n>0\n"),
              std::string::npos)
        << c.szName << ": " << strText;
  }
}

TEST_F(ReporterDeathTest, MacrosReportTheExpressionAndModule) {
  // The macros report the expression as written, here "n == 1", and the source line, matched by
  // [0-9]+.
  EXPECT_EXIT(
      {
        int n = 0;
        PALLADIN_ASSERT("cpcoll/btree", n == 1);
      },
      ::testing::ExitedWithCode(204), "File:: cpcoll/btree  Line [0-9]+ : n == 1");
  EXPECT_EXIT(
      {
        int* pn = nullptr;
        PALLADIN_FAIL_IF_NIL("cpcoll/cplist", pn);
      },
      ::testing::ExitedWithCode(204), "NIL Pointer Fail: File:: cpcoll/cplist  Line [0-9]+ : pn");
  // The _TEXT form reports the given text "nRefCount>0" in place of the expression 1 > 2.
  EXPECT_EXIT(PALLADIN_ASSERT_TEXT("util/x", 1 > 2, "nRefCount>0"), ::testing::ExitedWithCode(204),
              "util/x  Line [0-9]+ : nRefCount>0");
}

TEST_F(ReporterDeathTest, LongReportIsCutNotOverflowed) {
  // 10000 characters go in; the sink prints the length it receives, and 2047 shows the report is
  // cut to that length.
  std::string strHuge(10000, 'q');
  EXPECT_EXIT(
      {
        Exceptions::_set_pfnReportSink([](ReportKind, const char*, const char* sz) {
          fprintf(stderr, "length %zu", strlen(sz));
        });
        _get_gexeptnsThe()->Assert("util/x", 1, strHuge.c_str());
      },
      ::testing::ExitedWithCode(204), "length 2047");
}

TEST_F(ReporterDeathTest, CallerTextIsNeverAFormat) {
  // Module and text are full of % sequences and must come out as written, so neither is used as a
  // printf format.
  EXPECT_EXIT(_get_gexeptnsThe()->Assert("util/%s%n", 3, "%s%s%n%d"),
              ::testing::ExitedWithCode(204), "File:: util/%s%n  Line 3 : %s%s%n%d");
}

TEST_F(ReporterDeathTest, RuntimeErrorExitsWith255) {
  // RuntimeError exits with 255 rather than 204, and its report names only module and line; the
  // text "unused" does not appear.
  EXPECT_EXIT(_get_gexeptnsThe()->RuntimeError("baseobj/lex", 77, "unused"),
              ::testing::ExitedWithCode(255),
              "Palladin Runtime Error:\nRuntime exception in module:: baseobj/lex  Line 77\n");
}

TEST_F(ReporterDeathTest, ReplacedSinkReceivesTheReport) {
  EXPECT_EXIT(
      {
        Exceptions::_set_pfnReportSink([](ReportKind nKind, const char* szTitle, const char* sz) {
          // Assert reaches the sink with kind 0 and title "Palladin Exception"; the regex escapes
          // the brackets the sink prints.
          fprintf(stderr, "sink %d [%s] %s", static_cast<int>(nKind), szTitle, sz);
        });
        _get_gexeptnsThe()->Assert("util/x", 5, "t");
      },
      ::testing::ExitedWithCode(204),
      "sink 0 \\[Palladin Exception\\] Palladin Exception: Assertion Failed");
}

// A check that holds reaches neither the log nor the sink.
TEST_F(ReporterLogTest, PassingChecksLeaveLogAndSinkUntouched) {
  corvane_test::TempDir dir;
  std::string strLog = dir.str() + "/quiet.log";
  Exceptions* pex = _get_gexeptnsThe();
  pex->_set_szFilePath(strLog.c_str());
  // Writing "before" first makes the log exist with content, so an unchanged file is a real
  // comparison.
  pex->Message("before");
  const std::string strBefore = ReadFile(strLog);
  // An unchanged file count shows that the passing checks opened no log file.
  const int16_t nFilesBefore = LogObj::_get_nFileCount();
  // A static counter lets the lambda count calls without captures, so it still converts to
  // PFNREPORTSINK.
  static int nSinkCalls;
  nSinkCalls = 0;
  PFNREPORTSINK pfnOld = Exceptions::_get_pfnReportSink();
  Exceptions::_set_pfnReportSink([](ReportKind, const char*, const char*) { ++nSinkCalls; });
  int n = 1;
  PALLADIN_ASSERT("util/x", n == 1);
  PALLADIN_ASSERT_TEXT("util/x", n > 0, "n > 0");
  PALLADIN_FAIL_IF_NIL("util/x", &n);
  PALLADIN_FAIL_IF_NIL_TEXT("util/x", &n, "pn");
  Exceptions::_set_pfnReportSink(pfnOld);
  EXPECT_EQ(nSinkCalls, 0);
  EXPECT_EQ(ReadFile(strLog), strBefore);
  EXPECT_NE(strBefore.find("before"), std::string::npos);
  EXPECT_EQ(LogObj::_get_nFileCount(), nFilesBefore);
}

TEST_F(ReporterLogTest, LogEntriesHaveTheirLayouts) {
  corvane_test::TempDir dir;
  std::string strLog = dir.str() + "/trace.log";
  Exceptions* pex = _get_gexeptnsThe();
  pex->_set_szFilePath(strLog.c_str());
  EXPECT_EQ(std::string(pex->_get_szFilePath()), strLog);
  pex->Comment("util/x", 10, "hello");
  pex->CommentN("util/x", 40, 255, "Result:");
  pex->Message("plain");
  pex->MessageN(-1, "neg");
  pex->OPMessage(0, "hidden");
  pex->OPMessage(1, "shown");
  pex->OPMessageN(0, 1, "hiddenN");
  pex->OPMessageN(2, 16, "shownN");
  pex->Comment("util/x", 1, nullptr);
  pex->Message(nullptr);
  std::string strText = ReadFile(strLog);
  // CommentN, MessageN and OPMessageN add the number in decimal and hex, so 255 gives 0xff and -1
  // gives 0xffffffff; OPMessage and OPMessageN with a first argument of 0 write nothing.
  const char* rgszExpected[] = {
      "Comment: \"hello\" in util/x at line 10\n",
      "Comment: \"Result: 255 (0xff)\" in util/x at line 40\n",
      "Message: \"plain\n",
      "Message: \"neg -1 (0xffffffff)\n",
      "Message: \"shown\n",
      "Message: \"shownN 16 (0x10)\n",
  };
  // nPos moves only to a found entry, so the entries must appear in this order, and a missing one
  // does not hide the ones after it.
  size_t nPos = 0;
  for (const char* sz : rgszExpected) {
    size_t nFound = strText.find(sz, nPos);
    EXPECT_NE(nFound, std::string::npos) << sz << " in\n" << strText;
    if (nFound != std::string::npos) nPos = nFound;
  }
  // One search for "hidden" covers both "hidden" and "hiddenN".
  EXPECT_EQ(strText.find("hidden"), std::string::npos);
}

TEST_F(ReporterLogTest, FilePathIsCutAndAbsentPathIgnored) {
  Exceptions* pex = _get_gexeptnsThe();
  corvane_test::TempDir dir;
  std::string strLog = dir.str() + "/a.log";
  pex->_set_szFilePath(strLog.c_str());
  // A null path is ignored and the previous path stays.
  pex->_set_szFilePath(nullptr);
  EXPECT_EQ(std::string(pex->_get_szFilePath()), strLog);
  std::string strLong = dir.str() + "/" + std::string(2000, 'p');
  pex->_set_szFilePath(strLong.c_str());
  // A 2000-character name keeps only its first 1023 characters.
  EXPECT_EQ(std::string(pex->_get_szFilePath()), strLong.substr(0, 1023));
  EXPECT_NE(pex->_get_plogThe(), nullptr);
  // The log object exists but its file cannot be opened; the message must still return normally.
  pex->Message("goes nowhere, quietly");  // the log could not open: no crash
  // There is still exactly one Exceptions instance after all these calls.
  EXPECT_EQ(Exceptions::nInstanceCount, 1u);
}

TEST_F(ExceptionTest, CodeTextsWithDetail) {
  struct Case {
    int16_t nCode;
    const char* szDetail;
    const char* szExpected;
  } rgCases[] = {
      {101, "f", "f: Incorrect Parameters"},
      {106, "7", "Invalid Range 7"},
      {264, "}", "Expected semicolon, got }"},
      {274, "abc", "String literal too long: abc"},
      {290, "!", "Unexpected closing brace!"},
      {291, "ignored", "Unexpected closing bracket"},
      {292, "x", "Unexpected end of file: x"},
      {293, ";", "Expected ; got unexpected end of line."},
      {327, "m", "m: Execution failure"},
      {346, "y", "Expected Dereference Operator '->', got : y"},
      {350, nullptr, "Cannot assign undefined to value"},
      {501, "z", "Division by zero"},
      {1343, "furlong", "Unknown unit string furlong"},
      {1344, "m->s", "Invalid unit conversion m->s"},
      {2000, "just this", "just this"},
      {9999, "x", "Unknown error code 9999"},
  };
  for (const Case& c : rgCases) {
    Exception e(c.nCode, c.szDetail);
    EXPECT_STREQ(e._get_szError(), c.szExpected) << c.nCode;
    EXPECT_EQ(e._get_nException(), c.nCode);
    // This constructor always leaves row and column at 0.
    EXPECT_EQ(e._get_nErrorRow(), 0);
    EXPECT_EQ(e._get_nErrorCol(), 0);
  }
}

TEST_F(ExceptionTest, ContextsPrefixTheMessage) {
  // Each live context adds its text ahead of the message, outermost first, each followed by a
  // newline.
  ExceptionContext ctxA("A");
  CPString* pstrB = new CPString("B");
  pstrB->AddRef();
  {
    ExceptionContext ctxB(pstrB);
    // A context built from a CPString pointer adds a reference, 1 to 2, and its end gives it back,
    // 2 to 1.
    EXPECT_EQ(pstrB->_get_nRefCount(), 2);
    Exception e(264, "}");
    EXPECT_STREQ(e._get_szError(), "A\nB\nExpected semicolon, got }");
  }
  EXPECT_EQ(pstrB->_get_nRefCount(), 1);
  pstrB->Release();
  Exception e(215, nullptr);
  // Once B's scope has ended only A prefixes the message.
  EXPECT_STREQ(e._get_szError(), "A\nNull token");
}

TEST_F(ExceptionTest, ContextFromUncountedStringIsSafe) {
  CPString strLocal("local");
  {
    ExceptionContext ctx(&strLocal);
    // A string whose count is 0, such as this stack object, is left at 0 while the context holds
    // it.
    EXPECT_EQ(strLocal._get_nRefCount(), 0);
    EXPECT_STREQ(Exception(215, nullptr)._get_szError(), "local\nNull token");
  }
  EXPECT_EQ(ExceptionContext::_get_nDepth(), 0);
}

TEST_F(ExceptionTest, ContextOverflowDoesNotPopParents) {
  std::vector<ExceptionContext*> vpctx;
  // 255 contexts fill the stack; the extra one is not recorded, and its end must not pop a
  // parent's entry.
  for (int i = 0; i < 255; ++i) vpctx.push_back(new ExceptionContext("c"));
  EXPECT_EQ(ExceptionContext::_get_nDepth(), 255);
  {
    ExceptionContext ctxExtra("extra");  // not recorded
    EXPECT_EQ(ExceptionContext::_get_nDepth(), 255);
  }
  EXPECT_EQ(ExceptionContext::_get_nDepth(), 255);  // its end popped nothing
  // Deleting in reverse order empties the stack back to depth 0.
  for (auto it = vpctx.rbegin(); it != vpctx.rend(); ++it) delete *it;
  EXPECT_EQ(ExceptionContext::_get_nDepth(), 0);
}

TEST_F(ExceptionTest, MessageBoxesGoToTheSinkUnlessSuppressed) {
  { Exception e(264, "x"); }
  ASSERT_EQ(vRecords.size(), 1u);
  EXPECT_EQ(vRecords[0].nKind, kReportException);
  EXPECT_EQ(vRecords[0].strTitle, "Exception");
  EXPECT_EQ(vRecords[0].strText, "Expected semicolon, got x");
  // Codes 200 to 203 produce no report.
  for (int16_t nCode : {200, 201, 202, 203}) Exception e(nCode, nullptr);
  EXPECT_EQ(vRecords.size(), 1u);
  // With message boxes switched off, even a code that reports otherwise reaches no sink.
  Exception::_set_bDisableMessageBoxes(1);
  EXPECT_EQ(Exception::_get_bDisableMessageBoxes(), 1);
  { Exception e(501, nullptr); }
  EXPECT_EQ(vRecords.size(), 1u);
}

TEST_F(ExceptionTest, TokenPositionDetail) {
  // The form is code text, " (row:col): ", the quoted token, a space and the text; the code text's
  // own trailing space gives the double space.
  Exception e(264, 3, 7, "x", "bad");
  EXPECT_STREQ(e._get_szError(), "Expected semicolon, got  (3:7): \"x\" bad");
  EXPECT_EQ(e._get_nErrorRow(), 3);
  EXPECT_EQ(e._get_nErrorCol(), 7);
  Exception e0(264, 0, 7, "x", "bad");
  // Row 0 drops the position part even with column 7.
  EXPECT_STREQ(e0._get_szError(), "Expected semicolon, got \"x\" bad");
  Exception eNone(264, 3, 7, nullptr, nullptr);
  // A null token and a null text become empty quotes and an empty tail.
  EXPECT_STREQ(eNone._get_szError(), "Expected semicolon, got  (3:7): \"\" ");
}

TEST_F(ExceptionTest, FormatConstructorReplacesTextually) {
  struct Case {
    const char* szFormat;
    int16_t nNumber;
    const char* szExpected;
  } rgCases[] = {{"line %d bad", 42, "line 42 bad"},
                 {"no number", 5, "no number"},
                 {"%s %n %d %d", -3, "%s %n -3 %d"},
                 {"%d", 0, "0"}};
  for (const Case& c : rgCases) {
    Exception e(c.szFormat, c.nNumber);
    EXPECT_STREQ(e._get_szError(), c.szExpected) << c.szFormat;
  }
  // The format constructor sends nothing to the sink.
  EXPECT_TRUE(vRecords.empty());
  Exception eNull(static_cast<const char*>(nullptr), 1);
  // A null format leaves no error string.
  EXPECT_EQ(eNull.HasErrorString(), 0);
}

TEST_F(ExceptionTest, TextIsCutAt1023) {
  std::string strLong(3000, 'd');
  // 3000 characters go in and 1023 are kept; AugmentMessage and the format constructor keep the
  // same limit.
  Exception e(2000, strLong.c_str());
  EXPECT_EQ(strlen(e._get_szError()), 1023u);
  e.AugmentMessage("more");
  EXPECT_EQ(strlen(e._get_szError()), 1023u);
  Exception eFormat(strLong.c_str(), 1);
  EXPECT_EQ(strlen(eFormat._get_szError()), 1023u);
}

TEST_F(ExceptionTest, AccessorsAndAugment) {
  Exception e(2000, "base");
  e.AugmentMessage("extra");
  // AugmentMessage adds a newline and two spaces before the extra text.
  EXPECT_STREQ(e._get_szError(), "base\n  extra");
  char rgc[6];
  // With a 6-byte buffer, 5 characters and a NUL are copied, while the return value is still the
  // whole text.
  EXPECT_STREQ(e._get_szError(rgc, sizeof rgc), "base\n  extra");
  EXPECT_STREQ(rgc, "base\n");
  e._set_szError("");
  // With size 0 nothing is copied and the message itself is returned.
  EXPECT_EQ(e._get_szError(rgc, 0), e._get_szError());  // no room: nothing copied
  EXPECT_EQ(e.HasErrorString(), 0);
  e._set_nErrorRow(9);
  e._set_nErrorCol(-2);
  EXPECT_EQ(e._get_nErrorRow(), 9);
  EXPECT_EQ(e._get_nErrorCol(), -2);
  // CodeText gives the raw table text, with the spacing and leading colon it is joined with, and
  // null for an unknown code.
  EXPECT_STREQ(Exception::CodeText(264), "Expected semicolon, got ");
  EXPECT_STREQ(Exception::CodeText(327), ": Execution failure");
  EXPECT_EQ(Exception::CodeText(12345), nullptr);
}

TEST_F(ExceptionTest, ThrownByValue) {
  try {
    // The exception is thrown by value and caught by const reference with code and text intact.
    throw Exception(106, "9");
  } catch (const Exception& e) {
    EXPECT_EQ(e._get_nException(), 106);
    EXPECT_STREQ(e._get_szError(), "Invalid Range 9");
  }
}

}  // namespace
