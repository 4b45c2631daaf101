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

// One writer operation, compact: the texts live in one arena.
struct Op {
  char cKind;         // 'S' start, 'A' attribute, 'T' text, 'E' end
  const char* szOne;  // name, or the text of 'T'
  const char* szTwo;  // attribute value
};

struct Ops {
  std::vector<Op> v;
  std::vector<char> vArena;  // the texts, terminated, one after the other
};

Ops MakeOps() {
  Ops ops;
  std::vector<std::pair<size_t, size_t>> vOffsets;
  std::vector<char> vKinds;
  size_t nApprox = 0;
  auto intern = [&](const std::string& s) {
    const size_t n = ops.vArena.size();
    ops.vArena.insert(ops.vArena.end(), s.begin(), s.end());
    ops.vArena.push_back('\0');
    return n;
  };
  auto add = [&](char c, const std::string& a, const std::string& b = "") {
    nApprox += a.size() + b.size() + 6;
    vKinds.push_back(c);
    vOffsets.emplace_back(intern(a), intern(b));
  };
  static const char* const kszWords[] = {"alpha",  "beta",    "gamma", "delta", "epsilon",
                                         "zeta",   "eta",     "theta", "iota",  "kappa",
                                         "lambda", "mu & nu", "x < y", "\"q\"", "it's"};
  uint32_t nSeed = 12345;
  auto rnd = [&]() {
    nSeed = nSeed * 1103515245u + 12345u;
    return (nSeed >> 16) & 0x7FFF;
  };
  add('S', "catalog");
  add('A', "version", "2");
  for (int nSection = 0; nApprox < kTargetBytes - 4096; ++nSection) {
    add('S', "section");
    add('A', "id", "s" + std::to_string(nSection));
    add('A', "title", std::string(kszWords[rnd() % 15]) + " & more");
    for (int nGroup = 0; nGroup < 8; ++nGroup) {
      add('S', "group");
      add('A', "n", std::to_string(nGroup));
      for (int nItem = 0; nItem < 12; ++nItem) {
        add('S', "item");
        add('A', "id", std::to_string(rnd()));
        add('A', "name", kszWords[rnd() % 15]);
        add('A', "price", std::to_string(rnd() % 100) + "." + std::to_string(rnd() % 100));
        std::string strText;
        const int nWords = 2 + static_cast<int>(rnd() % 8);
        for (int k = 0; k < nWords; ++k) {
          if (k > 0) strText += ' ';
          strText += kszWords[rnd() % 15];
        }
        add('T', strText);
        add('E', "");
        if (nItem % 4 == 0) {
          add('S', "note");
          add('E', "");
        }
      }
      add('S', "summary");
      add('T', "group " + std::to_string(nGroup) + " of section " + std::to_string(nSection));
      add('E', "");
      add('E', "");
    }
    add('E', "");
  }
  add('E', "");
  for (size_t k = 0; k < vKinds.size(); ++k)
    ops.v.push_back(
        {vKinds[k], ops.vArena.data() + vOffsets[k].first, ops.vArena.data() + vOffsets[k].second});
  return ops;
}

void Emit(XMLEmitter& xmle, const Ops& ops) {
  for (const Op& op : ops.v) {
    switch (op.cKind) {
      case 'S':
        xmle.StartTag(op.szOne);
        break;
      case 'A':
        xmle.Attribute(op.szOne, op.szTwo);
        break;
      case 'T':
        xmle.Text(op.szOne, 0);
        break;
      case 'E':
        xmle.EndTag();
        break;
    }
  }
}

std::string TempPath(const char* szName) {
  const char* szDir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(szDir) + "/bench_xml_" + std::to_string(getpid()) + "_" + szName;
}

struct Fixture {
  Ops ops;
  std::string strDoc;
  // The document cut before every "<" that is not the first: one piece per
  // element start or end (what one fwrite per element writes).
  std::vector<std::string> vPieces;

  Fixture() {
    ops = MakeOps();
    const std::string strPath = TempPath("doc.xml");
    XMLEmitter xmle;
    if (xmle.OpenFile(strPath.c_str()) != 1) abort();
    Emit(xmle, ops);
    if (xmle.CloseFile() != 1) abort();
    std::ifstream is(strPath, std::ios::binary);
    std::stringstream ss;
    ss << is.rdbuf();
    strDoc = ss.str();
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

void BM_Ours_Emitter(benchmark::State& state) {
  const Fixture& fix = TheFixture();
  const std::string strPath = TempPath("emit.xml");
  for (auto _ : state) {
    XMLEmitter xmle;
    if (xmle.OpenFile(strPath.c_str()) != 1) state.SkipWithError("open failed");
    Emit(xmle, fix.ops);
    if (xmle.CloseFile() != 1) state.SkipWithError("write failed");
  }
  unlink(strPath.c_str());
  SetBytes(state);
}
BENCHMARK(BM_Ours_Emitter)->Unit(benchmark::kMillisecond);

void BM_FwritePerElement(benchmark::State& state) {
  const Fixture& fix = TheFixture();
  const std::string strPath = TempPath("fwrite.xml");
  for (auto _ : state) {
    FILE* pf = fopen(strPath.c_str(), "we");
    if (pf == nullptr) state.SkipWithError("open failed");
    for (const std::string& s : fix.vPieces) fwrite(s.data(), 1, s.size(), pf);
    if (fclose(pf) != 0) state.SkipWithError("write failed");
  }
  unlink(strPath.c_str());
  SetBytes(state);
}
BENCHMARK(BM_FwritePerElement)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
