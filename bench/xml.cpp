// XML reading and writing: CXMLParser::ParseBuffer against pugixml's in-place
// parse and expat with empty handlers, next to a plain memchr pass over the
// same bytes (the ceiling); XMLEmitter against the same bytes written with
// one fwrite per element.
//
// The document (about 10 MiB) is generated once with XMLEmitter: nested
// sections and groups, items with three attributes, text-only elements,
// empty elements, texts and values holding characters written as entity
// references. The in-place parsers (ours and pugixml) get a fresh copy of
// the bytes in every iteration; BM_CopyOnly measures that copy alone.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <palladin/baseobj/xmlparser.h>

using namespace palladin;

namespace {

constexpr size_t kTargetBytes = 10u * 1024u * 1024u;

// The document's values and texts, in the order in which they are written,
// terminated, one after the other in one arena. The element structure is
// code (WriteDocument), as in any program that writes a document.
struct Doc {
  std::vector<char> vArena;
  std::vector<const char*> vpsz;  // into vArena, in writing order
  int nSections = 0;
};

const char* const kszWords[] = {"alpha",  "beta",    "gamma", "delta", "epsilon",
                                "zeta",   "eta",     "theta", "iota",  "kappa",
                                "lambda", "mu & nu", "x < y", "\"q\"", "it's"};

Doc MakeDoc() {
  Doc doc;
  std::vector<size_t> vOffsets;
  // The document's size, estimated as six bytes per writer call plus its
  // names and texts.
  size_t nApprox = 0;
  auto start = [&](const char* szName) { nApprox += strlen(szName) + 6; };
  auto end = [&]() { nApprox += 6; };
  auto value = [&](const char* szName, const std::string& s) {
    nApprox += strlen(szName) + s.size() + 6;
    vOffsets.push_back(doc.vArena.size());
    doc.vArena.insert(doc.vArena.end(), s.begin(), s.end());
    doc.vArena.push_back('\0');
  };
  uint32_t nSeed = 12345;
  auto rnd = [&]() {
    nSeed = nSeed * 1103515245u + 12345u;
    return (nSeed >> 16) & 0x7FFF;
  };
  start("catalog");
  value("version", "2");
  for (int nSection = 0; nApprox < kTargetBytes - 4096; ++nSection) {
    start("section");
    value("id", std::string("s").append(std::to_string(nSection)));
    value("title", std::string(kszWords[rnd() % 15]) + " & more");
    for (int nGroup = 0; nGroup < 8; ++nGroup) {
      start("group");
      value("n", std::to_string(nGroup));
      for (int nItem = 0; nItem < 12; ++nItem) {
        start("item");
        value("id", std::to_string(rnd()));
        value("name", kszWords[rnd() % 15]);
        value("price", std::to_string(rnd() % 100) + "." + std::to_string(rnd() % 100));
        std::string strText;
        const int nWords = 2 + static_cast<int>(rnd() % 8);
        for (int k = 0; k < nWords; ++k) {
          if (k > 0) strText += ' ';
          strText += kszWords[rnd() % 15];
        }
        value("", strText);
        end();
        if (nItem % 4 == 0) {
          start("note");
          end();
        }
      }
      start("summary");
      value("", "group " + std::to_string(nGroup) + " of section " + std::to_string(nSection));
      end();
      end();
    }
    end();
    doc.nSections = nSection + 1;
  }
  for (size_t n : vOffsets) doc.vpsz.push_back(doc.vArena.data() + n);
  return doc;
}

// Writes the document: sections of eight groups of twelve items with three
// attributes and a text, an empty note after every fourth item, and a
// summary per group.
void WriteDocument(XMLEmitter& xmle, const Doc& doc) {
  const char* const* ppsz = doc.vpsz.data();
  xmle.StartTag("catalog");
  xmle.Attribute("version", *ppsz++);
  for (int nSection = 0; nSection < doc.nSections; ++nSection) {
    xmle.StartTag("section");
    xmle.Attribute("id", *ppsz++);
    xmle.Attribute("title", *ppsz++);
    for (int nGroup = 0; nGroup < 8; ++nGroup) {
      xmle.StartTag("group");
      xmle.Attribute("n", *ppsz++);
      for (int nItem = 0; nItem < 12; ++nItem) {
        xmle.StartTag("item");
        xmle.Attribute("id", *ppsz++);
        xmle.Attribute("name", *ppsz++);
        xmle.Attribute("price", *ppsz++);
        xmle.Text(*ppsz++, 0);
        xmle.EndTag();
        if (nItem % 4 == 0) {
          xmle.StartTag("note");
          xmle.EndTag();
        }
      }
      xmle.StartTag("summary");
      xmle.Text(*ppsz++, 0);
      xmle.EndTag();
      xmle.EndTag();
    }
    xmle.EndTag();
  }
  xmle.EndTag();
}

std::string TempPath(const char* szName) {
  const char* szDir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(szDir) + "/bench_xml_" + std::to_string(getpid()) + "_" + szName;
}

std::string ReadAll(const std::string& strPath) {
  std::ifstream is(strPath, std::ios::binary);
  std::stringstream ss;
  ss << is.rdbuf();
  return ss.str();
}

struct Fixture {
  Doc doc;
  std::string strDoc;
  // The document cut before every "<" that is not the first: one piece per
  // element start or end (what one fwrite per element writes).
  std::vector<std::string> vPieces;

  Fixture() {
    doc = MakeDoc();
    const std::string strPath = TempPath("doc.xml");
    XMLEmitter xmle;
    if (xmle.OpenFile(strPath.c_str()) != 1) abort();
    WriteDocument(xmle, doc);
    if (xmle.CloseFile() != 1) abort();
    strDoc = ReadAll(strPath);
    unlink(strPath.c_str());
    size_t nFrom = 0;
    for (size_t k = 1; k <= strDoc.size(); ++k) {
      if (k == strDoc.size() || strDoc[k] == '<') {
        vPieces.push_back(strDoc.substr(nFrom, k - nFrom));
        nFrom = k;
      }
    }
  }
};

const Fixture& TheFixture() {
  static const Fixture fix;
  return fix;
}

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(TheFixture().strDoc.size()));
}

// ---------------------------------------------------------------------------
// Reading

void EmptyStart(void*, const char*, const char**) {}
void EmptyEnd(void*, const char*) {}
void EmptyText(void*, const char*, int32_t) {}

void BM_Ours_ParseBuffer(benchmark::State& state) {
  const std::string& strDoc = TheFixture().strDoc;
  std::vector<char> v(strDoc.size());
  CXMLParser xmlp;
  xmlp.SetElementHandler(EmptyStart, EmptyEnd);
  xmlp.SetDefaultHandler(EmptyText);
  for (auto _ : state) {
    memcpy(v.data(), strDoc.data(), strDoc.size());
    benchmark::DoNotOptimize(xmlp.ParseBuffer(v.data(), static_cast<uint32_t>(v.size())));
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_Ours_ParseBuffer)->Unit(benchmark::kMillisecond);

void BM_Pugixml_InPlace(benchmark::State& state) {
  const std::string& strDoc = TheFixture().strDoc;
  std::vector<char> v(strDoc.size());
  for (auto _ : state) {
    memcpy(v.data(), strDoc.data(), strDoc.size());
    pugi::xml_document doc;
    pugi::xml_parse_result res = doc.load_buffer_inplace(v.data(), v.size());
    if (!res) state.SkipWithError("pugixml parse failed");
    benchmark::DoNotOptimize(doc.first_child());
  }
  SetBytes(state);
}
BENCHMARK(BM_Pugixml_InPlace)->Unit(benchmark::kMillisecond);

void XEmptyStart(void*, const XML_Char*, const XML_Char**) {}
void XEmptyEnd(void*, const XML_Char*) {}
void XEmptyText(void*, const XML_Char*, int) {}

void BM_Expat_EmptyHandlers(benchmark::State& state) {
  const std::string& strDoc = TheFixture().strDoc;
  for (auto _ : state) {
    XML_Parser xp = XML_ParserCreate(nullptr);
    XML_SetElementHandler(xp, XEmptyStart, XEmptyEnd);
    XML_SetCharacterDataHandler(xp, XEmptyText);
    if (XML_Parse(xp, strDoc.data(), static_cast<int>(strDoc.size()), 1) != XML_STATUS_OK)
      state.SkipWithError("expat parse failed");
    XML_ParserFree(xp);
  }
  SetBytes(state);
}
BENCHMARK(BM_Expat_EmptyHandlers)->Unit(benchmark::kMillisecond);

// The ceiling: one memchr pass for "<" over the same bytes.
void BM_Memchr_Ceiling(benchmark::State& state) {
  const std::string& strDoc = TheFixture().strDoc;
  for (auto _ : state) {
    const char* pc = strDoc.data();
    const char* pcEnd = pc + strDoc.size();
    long n = 0;
    while ((pc = static_cast<const char*>(memchr(pc, '<', static_cast<size_t>(pcEnd - pc)))) !=
           nullptr) {
      ++n;
      ++pc;
    }
    benchmark::DoNotOptimize(n);
  }
  SetBytes(state);
}
BENCHMARK(BM_Memchr_Ceiling)->Unit(benchmark::kMillisecond);

// The copy the in-place parsers need, alone.
void BM_CopyOnly(benchmark::State& state) {
  const std::string& strDoc = TheFixture().strDoc;
  std::vector<char> v(strDoc.size());
  for (auto _ : state) {
    memcpy(v.data(), strDoc.data(), strDoc.size());
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_CopyOnly)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Writing
//
// Both write through a 64 KiB buffer (the peer's FILE gets one with
// setvbuf, the size XMLEmitter uses), to a file in the same folder, and
// both files are checked to hold the document's bytes.

constexpr size_t kFileBuffer = 64 * 1024;

void CheckWritten(benchmark::State& state, const std::string& strPath) {
  if (ReadAll(strPath) != TheFixture().strDoc) state.SkipWithError("bytes written differ");
  unlink(strPath.c_str());
}

void BM_Ours_Emitter(benchmark::State& state) {
  const Fixture& fix = TheFixture();
  const std::string strPath = TempPath("emit.xml");
  for (auto _ : state) {
    XMLEmitter xmle;
    if (xmle.OpenFile(strPath.c_str()) != 1) state.SkipWithError("open failed");
    WriteDocument(xmle, fix.doc);
    if (xmle.CloseFile() != 1) state.SkipWithError("write failed");
  }
  CheckWritten(state, strPath);
  SetBytes(state);
}
BENCHMARK(BM_Ours_Emitter)->Unit(benchmark::kMillisecond);

void BM_FwritePerElement(benchmark::State& state) {
  const Fixture& fix = TheFixture();
  const std::string strPath = TempPath("fwrite.xml");
  std::vector<char> vBuffer(kFileBuffer);
  for (auto _ : state) {
    FILE* pf = fopen(strPath.c_str(), "we");
    if (pf == nullptr || setvbuf(pf, vBuffer.data(), _IOFBF, vBuffer.size()) != 0) {
      state.SkipWithError("open failed");
      break;
    }
    for (const std::string& s : fix.vPieces) fwrite(s.data(), 1, s.size(), pf);
    if (fclose(pf) != 0) state.SkipWithError("write failed");
  }
  CheckWritten(state, strPath);
  SetBytes(state);
}
BENCHMARK(BM_FwritePerElement)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
