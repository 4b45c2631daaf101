// The XML reader against expat: every .xml file under /usr/share (up to
// 50 MiB each) is read by both, and the element structure, attributes and
// texts compared. The reader's own rules make some texts and attributes
// differ from an XML processor's; each class of such difference is counted
// and printed, and anything outside those classes fails the test.
//
// The writer's round trip is checked against expat too: what XMLEmitter
// writes, both readers read back with the same events.
#include <palladin/baseobj/xmlparser.h>

#include <expat.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scoped_env.h"

using namespace palladin;

namespace {

// One start or end event as a reader reports it; CompareDocument matches events of the two readers
// by their index, so both lists must be in the same order.
struct Event {
  char cKind;  // 'S' start, 'E' end
  std::string strName;
  std::vector<std::pair<std::string, std::string>> vAttrs;
};

// The events of one reader, and the texts by event index.
struct Trace {
  // Indices into vEvents are the keys of mapTexts, so a text stays tied to the event it follows.
  std::vector<Event> vEvents;
  std::map<size_t, std::string> mapTexts;  // event index -> text after it
};

// ---------------------------------------------------------------------------
// Ours, normalised to expat's shape: declarations and processing
// instructions ("?name") dropped; "name/" (self-closing without a blank) as
// a start and an end; an end text beginning with "/" (self-closing with a
// blank) as the end of the innermost element; blanks at the end of attribute
// names (blanks before "=") dropped. Each normalisation is counted.
struct Counts {
  // Keyed by the class description; std::map keeps the keys sorted, so the summary prints in
  // alphabetical order. Add starts a missing key at zero.
  std::map<std::string, long> map;
  void Add(const std::string& str, long n = 1) { map[str] += n; }
};

// Callback state of the reader under test. pcnt points at the per-file counts, which reach the
// totals only when the file has no unexplained difference.
struct OursState {
  Trace tr;
  // Stack of the open element names, needed to turn an end text beginning with "/" into the name
  // of the innermost element.
  std::vector<std::string> vOpen;
  Counts* pcnt;
  // Every start and end resets this to -1, so only a text right after a start, or after the
  // synthesized end of "name/", is kept.
  long nTextOwner = -1;  // event index the next text belongs to
};

void OursStart(void* pv, const char* szName, const char** ppsz) {
  OursState* p = static_cast<OursState*>(pv);
  p->nTextOwner = -1;
  // Dropped without touching vOpen, so no end is expected for it, and the owner stays -1, so text
  // after it is ignored.
  if (szName[0] == '?') {
    p->pcnt->Add("processing instructions and declarations as start events (dropped)");
    return;
  }
  Event ev{'S', szName, {}};
  // ppsz holds name and value pairs and ends with a nullptr where the next name would be.
  for (int k = 0; ppsz[k] != nullptr; k += 2) {
    std::string strAttr = ppsz[k];
    // Bytes up to 32 cover blanks, tabs, line ends and control characters. Each trimmed byte is
    // counted, so "a  =" adds 2.
    while (!strAttr.empty() && static_cast<unsigned char>(strAttr.back()) <= 32) {
      strAttr.pop_back();
      p->pcnt->Add("attribute names with blanks before '=' (trimmed)");
    }
    ev.vAttrs.emplace_back(strAttr, ppsz[k + 1]);
  }
  // nLen > 1 keeps a name of just "/" as it is. For "a/" the start and an end for "a" are pushed,
  // and vOpen is not touched.
  const size_t nLen = ev.strName.size();
  if (nLen > 1 && ev.strName[nLen - 1] == '/') {
    // "<name/>": a start for "name/" and no end.
    p->pcnt->Add("self-closing elements without a blank (start 'name/', no end event)");
    ev.strName.pop_back();
    const std::string strName = ev.strName;
    p->tr.vEvents.push_back(std::move(ev));
    p->tr.vEvents.push_back({'E', strName, {}});
    // The text owner is the synthesized end, matching expat, which gives the run after an end to
    // that end event.
    p->nTextOwner = static_cast<long>(p->tr.vEvents.size()) - 1;
    return;
  }
  p->vOpen.push_back(ev.strName);
  p->tr.vEvents.push_back(std::move(ev));
  p->nTextOwner = static_cast<long>(p->tr.vEvents.size()) - 1;
}

void OursEnd(void* pv, const char* szName) {
  OursState* p = static_cast<OursState*>(pv);
  p->nTextOwner = -1;
  std::string strName = szName;
  // With "<a x=\"1\" />" the end name is the "/" text; the innermost open name replaces it, or ""
  // if nothing is open.
  if (szName[0] == '/') {
    p->pcnt->Add("self-closing elements with a blank (end text '/>')");
    strName = p->vOpen.empty() ? "" : p->vOpen.back();
  }
  // The innermost entry is popped whether or not its name matches the end name.
  if (!p->vOpen.empty()) p->vOpen.pop_back();
  p->tr.vEvents.push_back({'E', strName, {}});
}

// Assignment, not append: if several texts arrive for one owner, the last one is kept.
void OursText(void* pv, const char* szText, int32_t nLength) {
  OursState* p = static_cast<OursState*>(pv);
  EXPECT_GE(nLength, static_cast<int32_t>(strlen(szText)));
  if (p->nTextOwner >= 0) p->tr.mapTexts[static_cast<size_t>(p->nTextOwner)] = szText;
}

// ---------------------------------------------------------------------------
// Expat: specified attributes in document order; the character data after
// each start or end up to the next markup of any kind.
struct ExpatState {
  Trace tr;
  // Index of the event the current character run follows; -1 after a comment, PI or CDATA
  // boundary.
  long nRunOwner = -1;
  // Expat can split one stretch of character data over several callbacks, so the pieces are
  // gathered here until the next markup.
  std::string strRun;
  std::string strOrphanText;  // non-blank text after comments, PIs, CDATA
  std::string strEncoding;
  // Kept so XStart can ask the parser for the specified attribute count.
  XML_Parser xp = nullptr;

  // Hands the gathered run to its owner, or to the orphan text when there is none, and empties it.
  void CloseRun() {
    if (nRunOwner >= 0)
      tr.mapTexts[static_cast<size_t>(nRunOwner)] += strRun;
    else
      strOrphanText += strRun;
    strRun.clear();
  }
};

void XStart(void* pv, const XML_Char* szName, const XML_Char** ppsz) {
  ExpatState* p = static_cast<ExpatState*>(pv);
  // The run so far belongs to the previous event, so it is closed before the new event changes the
  // owner.
  p->CloseRun();
  Event ev{'S', szName, {}};
  // The count is in ppsz slots, a name and a value each counting one: two specified attributes
  // give 4. Attributes defaulted from a DTD lie beyond it and are left out.
  const int nSpecified = XML_GetSpecifiedAttributeCount(p->xp);
  for (int k = 0; k < nSpecified && ppsz[k] != nullptr; k += 2)
    ev.vAttrs.emplace_back(ppsz[k], ppsz[k + 1]);
  p->tr.vEvents.push_back(std::move(ev));
  p->nRunOwner = static_cast<long>(p->tr.vEvents.size()) - 1;
}
void XEnd(void* pv, const XML_Char* szName) {
  ExpatState* p = static_cast<ExpatState*>(pv);
  p->CloseRun();
  p->tr.vEvents.push_back({'E', szName, {}});
  p->nRunOwner = static_cast<long>(p->tr.vEvents.size()) - 1;
}
void XChars(void* pv, const XML_Char* pc, int n) {
  // The data is not NUL-terminated, so exactly n bytes are appended.
  static_cast<ExpatState*>(pv)->strRun.append(pc, static_cast<size_t>(n));
}
// After a comment, PI or either CDATA boundary the next run has no owner, so it ends up in
// strOrphanText; this includes the content of a CDATA section.
void XMarkup(ExpatState* p) {
  p->CloseRun();
  p->nRunOwner = -1;
}
void XComment(void* pv, const XML_Char*) {
  XMarkup(static_cast<ExpatState*>(pv));
}
void XPi(void* pv, const XML_Char*, const XML_Char*) {
  XMarkup(static_cast<ExpatState*>(pv));
}
void XCdata(void* pv) {
  XMarkup(static_cast<ExpatState*>(pv));
}
void XDecl(void* pv, const XML_Char*, const XML_Char* szEncoding, int) {
  // Only the encoding from the XML declaration is kept; CompareDocument skips files that declare
  // anything but UTF-8 or ASCII.
  if (szEncoding != nullptr) static_cast<ExpatState*>(pv)->strEncoding = szEncoding;
}

// The whole document is parsed in one call marked as final. Returns false when expat reports an
// error; the trace is then not used.
bool ExpatRead(const std::string& strDoc, ExpatState* pst) {
  XML_Parser xp = XML_ParserCreate(nullptr);
  pst->xp = xp;
  XML_SetUserData(xp, pst);
  XML_SetElementHandler(xp, XStart, XEnd);
  XML_SetCharacterDataHandler(xp, XChars);
  XML_SetCommentHandler(xp, XComment);
  XML_SetProcessingInstructionHandler(xp, XPi);
  XML_SetCdataSectionHandler(xp, XCdata, XCdata);
  XML_SetXmlDeclHandler(xp, XDecl);
  const bool bOk =
      XML_Parse(xp, strDoc.data(), static_cast<int>(strDoc.size()), 1) == XML_STATUS_OK;
  // The last run after the final event is only handed over on success.
  if (bOk) pst->CloseRun();
  XML_ParserFree(xp);
  return bOk;
}

// The reader is given a char pointer to a copy of the document. Its result is not checked; a
// failed parse shows up as differing events.
void OursRead(const std::string& strDoc, OursState* pst) {
  CXMLParser xmlp;
  xmlp.SetUserData(pst);
  xmlp.SetElementHandler(OursStart, OursEnd);
  xmlp.SetDefaultHandler(OursText);
  std::vector<char> v(strDoc.begin(), strDoc.end());
  xmlp.ParseBuffer(v.data(), static_cast<uint32_t>(v.size()));
}

bool IsBlankText(const std::string& s) {
  // An empty string counts as blank.
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// What the reader makes of a run: leading blanks skipped, line ends as
// blanks.
std::string AsReaderText(const std::string& s) {
  // Example: "\n  a\r\nb" becomes "a  b", since CR and LF each turn into one blank; trailing
  // blanks stay.
  size_t k = 0;
  while (k < s.size() && static_cast<unsigned char>(s[k]) <= 32) ++k;
  std::string r = s.substr(k);
  for (char& c : r)
    if (c == '\r' || c == '\n') c = ' ';
  return r;
}

// Each run of bytes up to 32 becomes one blank, and leading and trailing runs vanish: "a\r\nb "
// gives "a b".
std::string CollapseBlanks(const std::string& s) {
  std::string r;
  bool bBlank = false;
  for (char c : s) {
    if (static_cast<unsigned char>(c) <= 32) {
      bBlank = true;
      continue;
    }
    if (bBlank && !r.empty()) r += ' ';
    bBlank = false;
    r += c;
  }
  return r;
}

// Compares one file; adds the classes of difference to *pcnt and returns
// the descriptions of differences outside every class.
std::vector<std::string> CompareDocument(const std::string& strDoc, Counts* pcnt) {
  std::vector<std::string> vUnexplained;
  ExpatState xs;
  // Files expat rejects are only counted, so they never make the test fail.
  if (!ExpatRead(strDoc, &xs)) {
    pcnt->Add("files expat rejects as not well-formed (not compared)");
    return vUnexplained;
  }
  std::string strEnc = xs.strEncoding;
  std::transform(strEnc.begin(), strEnc.end(), strEnc.begin(), ::tolower);
  // A UTF-16 byte-order mark in either order, or a declared encoding other than UTF-8 or ASCII,
  // skips the file. The name is lowercased first; a file without a declared encoding is compared.
  const bool bUtf16Bom = strDoc.size() >= 2 && ((strDoc[0] == '\xFF' && strDoc[1] == '\xFE') ||
                                                (strDoc[0] == '\xFE' && strDoc[1] == '\xFF'));
  if (bUtf16Bom || (!strEnc.empty() && strEnc != "utf-8" && strEnc != "utf8" &&
                    strEnc != "us-ascii" && strEnc != "ascii")) {
    pcnt->Add("files in another encoding than UTF-8 (not compared)");
    return vUnexplained;
  }
  // Per-file counts, merged into *pcnt only when nothing is unexplained.
  Counts cntFile;
  OursState os;
  os.pcnt = &cntFile;
  OursRead(strDoc, &os);

  const std::vector<Event>& vX = xs.tr.vEvents;
  const std::vector<Event>& vO = os.tr.vEvents;
  if (vX.size() != vO.size()) {
    vUnexplained.push_back("event count " + std::to_string(vO.size()) + " vs expat " +
                           std::to_string(vX.size()));
  }
  const size_t n = std::min(vX.size(), vO.size());
  // The loop stops at the first unexplained difference and does not run at all when the event
  // counts differ, so only one description is produced.
  for (size_t k = 0; k < n && vUnexplained.empty(); ++k) {
    const Event& x = vX[k];
    const Event& o = vO[k];
    if (x.cKind != o.cKind || x.strName != o.strName || x.vAttrs.size() != o.vAttrs.size()) {
      vUnexplained.push_back("event " + std::to_string(k) + ": " + o.cKind + o.strName +
                             " vs expat " + x.cKind + x.strName);
      break;
    }
    // Names and counts already match here, so indexing o.vAttrs by a is in range. A name
    // difference ends only this inner loop; the outer loop then stops on the non-empty vector.
    for (size_t a = 0; a < x.vAttrs.size(); ++a) {
      if (x.vAttrs[a].first != o.vAttrs[a].first) {
        vUnexplained.push_back("attribute name " + o.vAttrs[a].first + " vs " + x.vAttrs[a].first);
        break;
      }
      const std::string& strO = o.vAttrs[a].second;
      const std::string& strX = x.vAttrs[a].second;
      if (strO == strX) continue;
      // Tabs are turned into blanks before comparing, so a value that differs from expat's only in
      // tab handling is counted, not failed.
      std::string strOBlank = strO;
      for (char& c : strOBlank)
        if (c == '\t') c = ' ';
      if (strOBlank == strX)
        cntFile.Add("attribute values with tabs (expat: blanks)");
      else if (strO.find('&') != std::string::npos)
        cntFile.Add("attribute values with character or DTD references (not replaced)");
      else
        vUnexplained.push_back("attribute value [" + strO + "] vs expat [" + strX + "]");
    }
  }
  if (vUnexplained.empty()) {
    // Texts.
    std::set<size_t> setSeen;
    // The reader's texts are matched by event index against expat's run after converting it with
    // AsReaderText; a missing expat run compares as "".
    for (const auto& [k, strText] : os.tr.mapTexts) {
      setSeen.insert(k);
      auto it = xs.tr.mapTexts.find(k);
      const std::string strX = it != xs.tr.mapTexts.end() ? AsReaderText(it->second) : "";
      if (strText == strX) {
        cntFile.Add("texts equal");
        continue;
      }
      // Example: for "a\r\nb" the reader gives "a  b" and expat "a b"; both collapse to "a b", so
      // the difference is counted.
      if (CollapseBlanks(strText) == CollapseBlanks(strX))
        cntFile.Add("texts differing in line ends (CR LF as two blanks, expat: one)");
      else if (strText.find('&') != std::string::npos)
        cntFile.Add("texts with character or DTD references (not replaced)");
      else
        vUnexplained.push_back("text after event " + std::to_string(k) + " [" +
                               strText.substr(0, 80) + "] vs expat [" + strX.substr(0, 80) + "]");
    }
    // Expat runs the reader did not deliver. Blank runs are ignored; a run after an end is
    // counted, while one after a start fails.
    for (const auto& [k, strRun] : xs.tr.mapTexts) {
      if (setSeen.count(k) != 0 || IsBlankText(strRun)) continue;
      if (vX[k].cKind == 'E')
        cntFile.Add("texts after an end tag or self-closing element (not delivered)");
      else
        vUnexplained.push_back("text after start " + vX[k].strName + " not delivered: [" +
                               strRun.substr(0, 80) + "]");
    }
    // Counted once per file, however much orphan text there is.
    if (!IsBlankText(xs.strOrphanText))
      cntFile.Add("files with text after a comment, CDATA section or PI (not delivered)");
  }
  if (vUnexplained.empty()) {
    for (const auto& [str, nCount] : cntFile.map) pcnt->Add(str, nCount);
    pcnt->Add("files compared");
  }
  return vUnexplained;
}

// Read as binary so bytes reach both readers unchanged. A file that cannot be opened gives an
// empty string, which expat rejects, so it is not compared.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream is(path, std::ios::binary);
  std::stringstream ss;
  ss << is.rdbuf();
  return ss.str();
}

TEST(XmlAgainstExpat, EveryXmlFileUnderUsrShare) {
  namespace fs = std::filesystem;
  constexpr uintmax_t kMaxSize = 50u * 1024u * 1024u;
  std::set<fs::path> setFiles;
  std::error_code ec;
  // Permission errors are skipped; any other iteration error ends the scan, keeping the files
  // found so far.
  for (fs::recursive_directory_iterator
           it("/usr/share", fs::directory_options::skip_permission_denied, ec),
       end;
       it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p.extension() != ".xml") continue;
    std::error_code ecFile;
    // Files over 50 MiB are skipped. canonical maps symlinked copies to one path, so the set reads
    // each file once and in sorted order.
    if (!fs::is_regular_file(p, ecFile) || fs::file_size(p, ecFile) > kMaxSize) continue;
    setFiles.insert(fs::canonical(p, ecFile));
  }
  if (setFiles.empty()) GTEST_SKIP() << "no .xml files under /usr/share";
  Counts cnt;
  uintmax_t nBytes = 0;
  int nFailed = 0;
  for (const fs::path& p : setFiles) {
    const std::string strDoc = ReadAll(p);
    nBytes += strDoc.size();
    // The compared count is sampled before and after, so bytes are added only for files that were
    // actually compared.
    const long nComparedBefore = cnt.map["files compared"];
    const std::vector<std::string> v = CompareDocument(strDoc, &cnt);
    if (cnt.map["files compared"] > nComparedBefore)
      cnt.Add("bytes in the files compared", static_cast<long>(strDoc.size()));
    if (!v.empty()) {
      ++nFailed;
      // Every failing file is counted, but only the first 20 are reported in detail.
      if (nFailed <= 20) ADD_FAILURE() << p << ": " << v.front();
    }
  }
  printf("XML files compared with expat: %zu files, %ju bytes read\n", setFiles.size(), nBytes);
  for (const auto& [str, n] : cnt.map) printf("  %8ld  %s\n", n, str.c_str());
  EXPECT_EQ(nFailed, 0);
  EXPECT_GT(cnt.map["files compared"], 0);
}

// Table of the classes on small documents: each one shows up as counted.
TEST(XmlAgainstExpat, ClassesOnSmallDocuments) {
  // Each document must produce no unexplained difference and a count above zero for its class.
  struct Case {
    const char* szDoc;
    const char* szClass;
  } rgcase[] = {
      {"<?xml version=\"1.0\"?><a/>",
       "processing instructions and declarations as start events (dropped)"},
      {"<r><a/></r>", "self-closing elements without a blank (start 'name/', no end event)"},
      {"<r><a x=\"1\" /></r>", "self-closing elements with a blank (end text '/>')"},
      {"<r a =\"1\"></r>", "attribute names with blanks before '=' (trimmed)"},
      {"<r a=\"1\t2\"></r>", "attribute values with tabs (expat: blanks)"},
      {"<r a=\"&#65;\"></r>", "attribute values with character or DTD references (not replaced)"},
      {"<r>a\r\nb</r>", "texts differing in line ends (CR LF as two blanks, expat: one)"},
      {"<r>&#65;</r>", "texts with character or DTD references (not replaced)"},
      {"<r><a>x</a>tail</r>", "texts after an end tag or self-closing element (not delivered)"},
      {"<r><!-- c -->tail</r>",
       "files with text after a comment, CDATA section or PI (not delivered)"},
      {"<r>x</r>", "texts equal"},
      {"<r>", "files expat rejects as not well-formed (not compared)"},
  };
  for (const Case& c : rgcase) {
    Counts cnt;
    const std::vector<std::string> v = CompareDocument(c.szDoc, &cnt);
    EXPECT_TRUE(v.empty()) << c.szDoc << ": " << (v.empty() ? "" : v.front());
    EXPECT_GT(cnt.map[c.szClass], 0) << c.szDoc;
  }
  // And a real difference is caught.
  Counts cnt;
  // Expat expands the internal entity into an element <a>; the comparison must report this as
  // unexplained.
  EXPECT_FALSE(CompareDocument("<!DOCTYPE r [<!ENTITY e '<a/>'>]><r>&e;</r>", &cnt).empty());
}

// ---------------------------------------------------------------------------
// Writer round trip: random names, attribute values and texts written by
// XMLEmitter, read by the reader and by expat, give the same events.

std::string RandomText(std::mt19937& rng, bool bLeadingBlankAllowed) {
  // The alphabet contains the characters XML must escape, a tab and the two UTF-8 bytes of "é".
  // The range ends at sizeof - 2 to leave out the terminating NUL.
  static const char kszAlphabet[] = "abcxyz019 <>&\"';=/?!-\t\xC3\xA9";
  std::uniform_int_distribution<int> len(0, 12);
  std::uniform_int_distribution<int> pick(0, sizeof(kszAlphabet) - 2);
  std::string s;
  const int n = len(rng);
  for (int k = 0; k < n; ++k) {
    char c = kszAlphabet[pick(rng)];
    // Picking the lead byte appends the whole pair; a lone continuation byte becomes 'e', so the
    // text stays valid UTF-8.
    if (c == '\xC3') {
      s += "\xC3\xA9";
      continue;
    }
    if (c == '\xA9') c = 'e';
    s += c;
  }
  // Element texts lose their leading blanks because the reader skips them (see AsReaderText);
  // attribute values keep them.
  if (!bLeadingBlankAllowed) {
    while (!s.empty() && static_cast<unsigned char>(s[0]) <= 32) s.erase(0, 1);
  }
  return s;
}

std::string RandomName(std::mt19937& rng) {
  // Names with a hyphen, dot, colon, underscore and a non-ASCII letter.
  static const char* const kszNames[] = {"a", "item", "x-y", "n.s", "ns:tag", "caf\xC3\xA9", "_u9"};
  std::uniform_int_distribution<int> pick(0, 6);
  return kszNames[pick(rng)];
}

TEST(XmlRoundTrip, WriterOutputReadsBackTheSameInBothReaders) {
  corvane_test::TempDir dir;
  const std::string strPath = dir.str() + "/rt.xml";
  // A fixed seed makes every run write the same 200 documents, so a failure can be reproduced.
  std::mt19937 rng(12345);
  for (int nDoc = 0; nDoc < 200; ++nDoc) {
    // The expected events, built while writing.
    std::vector<std::string> vExpected;
    XMLEmitter xmle;
    ASSERT_EQ(xmle.OpenFile(strPath.c_str()), 1);
    std::vector<std::string> vOpen;
    std::uniform_int_distribution<int> op(0, 9);
    xmle.StartTag("root");
    vOpen.push_back("root");
    vExpected.push_back("S:root");
    // Of the ten outcomes of op, 0 to 3 open an element, 4 to 6 close one while more than the root
    // is open, and 7 to 9 do nothing.
    for (int k = 0; k < 40; ++k) {
      const int nOp = op(rng);
      if (nOp < 4) {
        const std::string strName = RandomName(rng);
        xmle.StartTag(strName.c_str());
        std::string strEv = "S:" + strName;
        // Zero to two attributes; a repeated name is skipped, since duplicate attribute names are
        // not well-formed.
        const int nAttrs = op(rng) % 3;
        std::set<std::string> setUsed;
        for (int a = 0; a < nAttrs; ++a) {
          std::string strAttr = RandomName(rng);
          if (!setUsed.insert(strAttr).second) continue;
          const std::string strValue = RandomText(rng, true);
          xmle.Attribute(strAttr.c_str(), strValue.c_str());
          strEv += " " + strAttr + "=" + strValue;
        }
        vExpected.push_back(strEv);
        vOpen.push_back(strName);
        // About half of the new elements get a text and are closed at once; the rest stay open for
        // later children.
        if (op(rng) < 5) {
          // A text-only element.
          const std::string strText = RandomText(rng, false);
          xmle.Text(strText.c_str(), 0);
          // An empty text adds no expected event.
          if (!strText.empty()) vExpected.push_back("T:" + strText);
          xmle.EndTag();
          vExpected.push_back("E:" + strName);
          vOpen.pop_back();
        }
      } else if (nOp < 7 && vOpen.size() > 1) {
        xmle.EndTag();
        vExpected.push_back("E:" + vOpen.back());
        vOpen.pop_back();
      }
    }
    // Closes everything left open, down to and including the root.
    while (!vOpen.empty()) {
      xmle.EndTag();
      vExpected.push_back("E:" + vOpen.back());
      vOpen.pop_back();
    }
    ASSERT_EQ(xmle.CloseFile(), 1);
    const std::string strDoc = ReadAll(strPath);

    // Expat, as events in the same notation (texts: the first run after a
    // start, as the reader delivers it).
    ExpatState xs;
    ASSERT_TRUE(ExpatRead(strDoc, &xs)) << strDoc;
    std::vector<std::string> vX;
    // Builds expat's events in the "S:", "E:" and "T:" notation; only a non-blank run after a
    // start becomes a text, in the reader's form.
    for (size_t k = 0; k < xs.tr.vEvents.size(); ++k) {
      const Event& ev = xs.tr.vEvents[k];
      std::string s = std::string(1, ev.cKind) + ":" + ev.strName;
      for (const auto& [a, v] : ev.vAttrs) s += " " + a + "=" + v;
      vX.push_back(s);
      auto it = xs.tr.mapTexts.find(k);
      if (ev.cKind == 'S' && it != xs.tr.mapTexts.end() && !IsBlankText(it->second))
        vX.push_back("T:" + AsReaderText(it->second));
    }
    // Tabs in attribute values come back from expat as blanks.
    std::vector<std::string> vExpectedX = vExpected;
    // Only start entries carry attribute values; texts keep their tabs.
    for (std::string& s : vExpectedX)
      if (s[0] == 'S') std::replace(s.begin(), s.end(), '\t', ' ');
    EXPECT_EQ(vX, vExpectedX) << strDoc;

    // Ours.
    struct Ours {
      std::vector<std::string> v;
      std::vector<std::string> vOpen;
    } ours;
    // The callbacks repeat the normalisations of OursStart and OursEnd without counting them, and
    // record every text, not only those after a start.
    XMLReader xmlr;
    ASSERT_EQ(xmlr.ReadXMLFile(
                  strPath.c_str(), 0,
                  [](void* pv, const char* szName, const char** ppsz) {
                    if (szName[0] == '?') return;
                    Ours* p = static_cast<Ours*>(pv);
                    std::string strName = szName;
                    const bool bShort = strName.back() == '/';
                    if (bShort) strName.pop_back();
                    std::string s = "S:" + strName;
                    for (int k = 0; ppsz[k] != nullptr; k += 2)
                      s += std::string(" ") + ppsz[k] + "=" + ppsz[k + 1];
                    p->v.push_back(s);
                    if (bShort)
                      p->v.push_back("E:" + strName);
                    else
                      p->vOpen.push_back(strName);
                  },
                  [](void* pv, const char* szName) {
                    Ours* p = static_cast<Ours*>(pv);
                    std::string strName = szName;
                    if (strName[0] == '/') strName = p->vOpen.back();
                    p->vOpen.pop_back();
                    p->v.push_back("E:" + strName);
                  },
                  [](void* pv, const char* szText, int32_t) {
                    static_cast<Ours*>(pv)->v.push_back(std::string("T:") + szText);
                  },
                  &ours),
              1);
    EXPECT_EQ(ours.v, vExpected) << strDoc;
    // Stops after the first failing document, so the output shows one document.
    if (HasFailure()) break;
  }
}

}  // namespace
