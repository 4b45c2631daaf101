// CPValue byte record: writing a value tree to a byte stream and reading it
// back.
//
// Map: byte helpers (top), writing, the bounded source, reading.
//
// The writer appends the record to a string stream written at its end in
// one piece (the record's size is taken first, so the stream's text grows
// once); any other stream gets it in chunks of 64 KiB. A tree nested
// deeper than kMaxRecordDepth is refused with Exception 401 and a failed
// stream (a string stream, or a record of one chunk or less, is then left
// as it was). The
// reader reads through a RecordSource that never takes more than the limit
// from the stream, builds the tree in a temporary value and hands it to the
// target only when the whole record was read. It never trusts a length: a
// sub-value count above the bytes left, a text longer than the bytes left,
// data that ends early and nesting past kMaxRecordDepth are Exception 401.
// The reader keeps its depth and source in the call, not in the class.
#include <palladin/baseobj/cpval.h>

#include <string.h>

#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include <palladin/baseobj/cpval_internal.h>
#include <palladin/util/dynabuf.h>

namespace palladin {

namespace {

constexpr int16_t kStreamError = 401;

// Bytes the writer collects before it hands them to the stream.
constexpr size_t kWriteChunk = 64 * 1024;

[[noreturn]] void Refuse(const char* szDetail) {
  throw Exception(kStreamError, szDetail);
}

uint32_t GetLE32(const unsigned char* pb) {
  return static_cast<uint32_t>(pb[0]) | (static_cast<uint32_t>(pb[1]) << 8) |
         (static_cast<uint32_t>(pb[2]) << 16) | (static_cast<uint32_t>(pb[3]) << 24);
}

}  // namespace

// --- Writing

// Bytes of a text in the CPString stream form (see RecordSink::PutText).
static size_t TextFormSize(const char* sz) {
  const size_t n = sz != nullptr ? strlen(sz) : 0;
  return n == 0 ? 6 : 6 + n + 1 + 2;
}

// The units a held sub-value's record carries: its own, or for a value that
// is no collection its holder's own (a value inherits units from its holder
// and never past a collection).
const char* CPValue::SubUnits(const CPValue* pval, const char* szHolderOwn) {
  if (const char* sz = pval->OwnUnits()) return sz;
  return pval->IsCollection() ? nullptr : szHolderOwn;
}

// Writes the record into [pc, pcEnd) and, when that fills, hands it to the
// stream (chunked mode); or into a block of exactly the record's size
// (direct mode, no stream).
struct CPValue::RecordSink {
  // Chunked: kWriteChunk bytes at a time to os.
  explicit RecordSink(std::ostream& osIn)
      : pos(&osIn), pcChunk(new char[kWriteChunk]), pc(pcChunk.get()), pcEnd(pc + kWriteChunk) {}
  // Appending: the record goes after the text of str, which grows as needed
  // (End cuts it to what was written).
  explicit RecordSink(std::string& strIn) : pos(nullptr), pstr(&strIn) {
    nStart = pstr->size();
    pstr->resize(nStart + kWriteChunk);
    pc = pstr->data() + nStart;
    pcEnd = pstr->data() + pstr->size();
  }

  void Flush() {
    if (pos == nullptr) return;
    pos->write(pcChunk.get(), pc - pcChunk.get());
    pc = pcChunk.get();
  }
  // Appending: the text's length after the record.
  void End() { pstr->resize(static_cast<size_t>(pc - pstr->data())); }
  // Appending: at least n more bytes of room; the text doubles.
  void Grow(size_t n) {
    const size_t nUsed = static_cast<size_t>(pc - pstr->data());
    const size_t nSize = pstr->size();
    pstr->resize(nSize + (n > nSize ? n : nSize));
    pc = pstr->data() + nUsed;
    pcEnd = pstr->data() + pstr->size();
  }
  void Put(const void* pv, size_t n) {
    if (static_cast<size_t>(pcEnd - pc) < n) {
      if (pos == nullptr) {
        Grow(n);
      } else {
        Flush();
        if (n > kWriteChunk) {
          pos->write(static_cast<const char*>(pv), static_cast<std::streamsize>(n));
          return;
        }
      }
    }
    memcpy(pc, pv, n);
    pc += n;
  }
  void PutLE32(uint32_t ul) {
    const char rgc[4] = {static_cast<char>(ul & 0xFF), static_cast<char>((ul >> 8) & 0xFF),
                         static_cast<char>((ul >> 16) & 0xFF), static_cast<char>(ul >> 24)};
    Put(rgc, 4);
  }
  // A text in the CPString stream form: FF 00, the length with the
  // terminator, the characters and the terminator, the CRC-16 of the
  // characters. No text (or an empty one) is the buffer of length 0.
  void PutText(const char* sz) {
    const size_t n = sz != nullptr ? strlen(sz) : 0;
    if (n == 0) {
      static const char kNone[6] = {'\xFF', '\0', '\0', '\0', '\0', '\0'};
      return Put(kNone, sizeof kNone);
    }
    char rgcHead[6] = {'\xFF', '\0'};
    const uint32_t ulLen = static_cast<uint32_t>(n + 1);
    for (int i = 0; i < 4; ++i) rgcHead[2 + i] = static_cast<char>(ulLen >> (8 * i));
    Put(rgcHead, sizeof rgcHead);
    Put(sz, n + 1);
    const uint16_t nCRC = crc16::Update(0, sz, n);
    const char rgcCRC[2] = {static_cast<char>(nCRC & 0xFF), static_cast<char>(nCRC >> 8)};
    Put(rgcCRC, 2);
  }

  std::ostream* const pos;          // receives the chunks; null when appending
  std::unique_ptr<char[]> pcChunk;  // the chunk (chunked mode)
  std::string* pstr = nullptr;      // the text appended to; not owned
  size_t nStart = 0;                // its length before the record
  char* pc;                         // next free byte
  char* pcEnd;                      // end of the room
};

const char* CPValue::OwnUnits() const {
  // Most values have no optional field at all.
  if ((nOptionalMask & (1u << (kSlotUnits - 1))) == 0) return nullptr;
  auto* pstr = static_cast<CPString*>(static_cast<Createable*>(OptionalAt(kSlotUnits)));
  return pstr != nullptr ? pstr->_get_szBuffer() : nullptr;
}

size_t CPValue::RecordSize(int nDepth, const char* szUnits) const {
  if (nDepth > kMaxRecordDepth) Refuse("value nested deeper than 256 levels");
  const uint16_t nType = FetchType();
  size_t n = 2 + Token::kByteHead;
  if (nType == TY_STRING || nType == TY_COMMENT) {
    const char* sz = FetchStringPointer();
    n += sz != nullptr ? strlen(sz) : 0;
  }
  if (nType == TY_COLLECTION) {
    n += 4;
    const char* szOwn = OwnUnits();
    ForEachSub([&](CPValue* pval) {
      n += pval->RecordSize(nDepth + 1, SubUnits(pval, szOwn));
      return false;
    });
  }
  return n + TextFormSize(szUnits) + TextFormSize(_get_szName()) + 4;
}

void CPValue::AppendRecord(RecordSink& sink, int nDepth, const char* szUnits) const {
  if (nDepth > kMaxRecordDepth) Refuse("value nested deeper than 256 levels");
  char rgc[2 + Token::kByteHead];
  rgc[0] = static_cast<char>(kRecordMarker);
  rgc[1] = static_cast<char>(kRecordVersion);
  const size_t nText = ByteHead(rgc + 2);
  if (nText > Token::kMaxStreamTextLength) Refuse("text longer than 256 MiB");
  sink.Put(rgc, sizeof rgc);
  if (nText > 0) sink.Put(FetchStringPointer(), nText);
  if (IsCollection()) {
    sink.PutLE32(GetSubvalueCount());
    const char* szOwn = OwnUnits();
    ForEachSub([&](CPValue* pval) {
      pval->AppendRecord(sink, nDepth + 1, SubUnits(pval, szOwn));
      return false;
    });
  }
  sink.PutText(szUnits);
  sink.PutText(_get_szName());
  sink.PutLE32(static_cast<uint32_t>(static_cast<int32_t>(nSelector)));
}

bool CPValue::WriteRecordToString(std::ostream& os) const {
  auto* psb = dynamic_cast<std::stringbuf*>(os.rdbuf());
  if (psb == nullptr || !os.good()) return false;
  // Only a stream written at its end: the record is appended to its text.
  const std::streampos posPut = psb->pubseekoff(0, std::ios::cur, std::ios::out);
  if (posPut == std::streampos(-1) || static_cast<size_t>(posPut) != psb->view().size())
    return false;
  const std::streampos posGet = psb->pubseekoff(0, std::ios::cur, std::ios::in);
  std::string str = std::move(*psb).str();
  const size_t nOld = str.size();
  const auto PutBack = [&] {
    psb->str(std::move(str));
    psb->pubseekoff(0, std::ios::end, std::ios::out);
    if (posGet != std::streampos(-1)) psb->pubseekpos(posGet, std::ios::in);
  };
  try {
    RecordSink sink(str);
    AppendRecord(sink, 1, _get_szUnits());
    sink.End();
  } catch (...) {
    str.resize(nOld);
    PutBack();
    throw;
  }
  PutBack();
  return true;
}

void CPValue::WriteRecord(std::ostream& os) const {
  try {
    // A string stream grows once, by the record's size.
    if (WriteRecordToString(os)) return;
    RecordSink sink(os);
    AppendRecord(sink, 1, _get_szUnits());
    sink.Flush();
  } catch (...) {
    os.setstate(std::ios::failbit);
    throw;
  }
}

std::ostream& operator<<(std::ostream& os, const CPValue& val) {
  val.WriteRecord(os);
  return os;
}

// --- The bounded source

// A view of the stream's buffer that hands out at most the limit. On a
// seekable stream it reads ahead in chunks (never past the limit) and gives
// back what it did not use when the reading ends, so the stream stands
// right after the record; on any other stream it takes one byte at a time
// from the stream's own buffer. Token's reader runs on it through isToken.
struct CPValue::RecordSource : public std::streambuf {
  static constexpr size_t kChunk = 64 * 1024;

  RecordSource(std::streambuf* psbIn, uint64_t ulLeftIn, bool bSeekable)
      : psb(psbIn), ulLeft(ulLeftIn), bBuffered(bSeekable), isToken(this) {}
  ~RecordSource() override { GiveBack(); }

  // Bytes that may still be read.
  uint64_t Available() const { return ulLeft + static_cast<uint64_t>(egptr() - gptr()); }

  // Returns the bytes read ahead but not used to the stream.
  void GiveBack() {
    const std::streamoff nUnused = egptr() - gptr();
    setg(nullptr, nullptr, nullptr);
    if (nUnused > 0) psb->pubseekoff(-nUnused, std::ios::cur, std::ios::in);
  }

  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (ulLeft == 0) return traits_type::eof();
    if (!bBuffered) return psb->sgetc();
    if (pcChunk == nullptr) pcChunk.reset(new char[kChunk]);
    const size_t nWant = ulLeft < kChunk ? static_cast<size_t>(ulLeft) : kChunk;
    const std::streamsize nGot = psb->sgetn(pcChunk.get(), static_cast<std::streamsize>(nWant));
    if (nGot <= 0) {
      ulLeft = 0;
      return traits_type::eof();
    }
    ulLeft -= static_cast<uint64_t>(nGot);
    setg(pcChunk.get(), pcChunk.get(), pcChunk.get() + nGot);
    return traits_type::to_int_type(*gptr());
  }
  int_type uflow() override {
    if (bBuffered) {
      const int_type ch = underflow();
      if (ch != traits_type::eof()) gbump(1);
      return ch;
    }
    if (ulLeft == 0) return traits_type::eof();
    const int_type ch = psb->sbumpc();
    if (ch != traits_type::eof()) --ulLeft;
    return ch;
  }
  std::streamsize xsgetn(char* pc, std::streamsize n) override {
    std::streamsize nDone = 0;
    while (nDone < n) {
      const std::streamsize nHere = egptr() - gptr();
      if (nHere > 0) {
        const std::streamsize nTake = nHere < n - nDone ? nHere : n - nDone;
        memcpy(pc + nDone, gptr(), static_cast<size_t>(nTake));
        gbump(static_cast<int>(nTake));
        nDone += nTake;
      } else if (bBuffered) {
        if (underflow() == traits_type::eof()) break;
      } else {
        std::streamsize nWant = n - nDone;
        if (static_cast<uint64_t>(nWant) > ulLeft) nWant = static_cast<std::streamsize>(ulLeft);
        const std::streamsize nGot = psb->sgetn(pc + nDone, nWant);
        ulLeft -= static_cast<uint64_t>(nGot);
        nDone += nGot;
        break;
      }
    }
    return nDone;
  }

  // Exactly n bytes, or Exception 401.
  void Read(void* pv, size_t n) {
    if (static_cast<size_t>(egptr() - gptr()) >= n) {
      memcpy(pv, gptr(), n);
      gbump(static_cast<int>(n));
      return;
    }
    if (n > Available() ||
        static_cast<size_t>(xsgetn(static_cast<char*>(pv), static_cast<std::streamsize>(n))) != n)
      Refuse("value record ends early");
  }
  int Get() {
    const int_type ch = uflow();
    if (ch == traits_type::eof()) Refuse("value record ends early");
    return ch;
  }
  uint32_t ReadLE32() {
    unsigned char rgb[4];
    Read(rgb, 4);
    return GetLE32(rgb);
  }
  // A text in the CPString stream form (tagged, or the older form without
  // FF 00), up to its first NUL.
  void ReadText(std::string& str) {
    str.clear();
    const int_type ch = underflow();
    if (ch == traits_type::eof()) Refuse("value record ends early");
    if (ch == 0xFF) {
      uflow();
      if (Get() != 0) Refuse("unknown text version in a value record");
    }
    const uint32_t n = ReadLE32();
    if (n == 0) return;
    if (n > Available() || n > DynaBuffer::kulMaxStreamLength)
      Refuse("text longer than its record");
    str.resize(n);
    Read(str.data(), n);
    if (ch == 0xFF) {
      unsigned char rgbCRC[2];
      Read(rgbCRC, 2);
    }
    const size_t nText = strnlen(str.data(), n);
    str.resize(nText);
  }

  std::streambuf* psb;              // the stream's buffer; not owned
  uint64_t ulLeft;                  // bytes not yet taken from psb within the limit
  const bool bBuffered;             // reads ahead (the stream can seek back)
  std::unique_ptr<char[]> pcChunk;  // read-ahead chunk (get area), made on first use
  std::istream isToken;             // reads tokens through this source
  std::string strScratch;           // texts being read
};

// --- Reading

void CPValue::ReadRecordInto(RecordSource& src, CPValue& val, int nDepth) {
  if (nDepth > kMaxRecordDepth) Refuse("value record nested deeper than 256 levels");
  const int ch = src.underflow();
  if (ch == std::char_traits<char>::eof()) Refuse("value record ends early");
  if (ch != kRecordMarker) {
    // The older form: a token alone.
    src.isToken >> static_cast<Token&>(val);
    return;
  }
  src.uflow();
  const int nVersion = src.Get();
  if (nVersion >= 128) Refuse("unknown value record version");
  src.isToken >> static_cast<Token&>(val);
  if (val.IsCollection()) {
    const uint32_t ulCount = src.ReadLE32();
    if (ulCount > src.Available()) Refuse("more sub-values than bytes in the record");
    for (uint32_t i = 0; i < ulCount; ++i) {
      CPValue* pvalSub = new CPValue();
      if (pvalSub == nullptr)
        _get_gexeptnsThe()->FailIfNIL(cpval_detail::kModule, __LINE__, "pvalThe");
      pvalSub->AddRef();
      try {
        ReadRecordInto(src, *pvalSub, nDepth + 1);
      } catch (...) {
        pvalSub->Release();
        throw;
      }
      // Held as read: a name taken twice stays twice.
      pvalSub->pvalParent = &val;
      val.SubInsert(pvalSub);
    }
  }
  if (nVersion == 0) return;
  src.ReadText(src.strScratch);
  if (!src.strScratch.empty()) val._set_szUnits(src.strScratch.c_str());
  src.ReadText(src.strScratch);
  if (!src.strScratch.empty()) val._set_szName(src.strScratch.c_str());
  const int32_t lSelector = static_cast<int32_t>(src.ReadLE32());
  val._set_nSelector(
      lSelector >= 0 && lSelector <= INT16_MAX ? static_cast<int16_t>(lSelector) : int16_t{-1}, 0);
}

void CPValue::TakeReadContent(CPValue& val) {
  SubRemoveAll();
  delete pclValues;
  pclValues = nullptr;
  _set_pvVector(nullptr);
  Token::Copy(val);
  _set_nRow(val._get_nRow());
  _set_nCol(val._get_nCol());
  ulFlags &= ~kSublistRepresentation;
  pclValues = val.pclValues;
  nSubState = val.nSubState;
  val.pclValues = nullptr;
  val.nSubState = 0;
  ForEachSub([&](CPValue* pval) {
    pval->pvalParent = this;
    return false;
  });
  nSelector = val.nSelector;
  val.nSelector = -1;
  if (void* pv = val.OptionalAt(kSlotUnits)) SetCounted(kSlotUnits, static_cast<Createable*>(pv));
  if (const char* sz = val._get_szName()) _set_szName(sz);
}

void CPValue::ReadRecord(std::istream& is, uint64_t ulLimit) {
  std::streambuf* psb = is.rdbuf();
  if (psb == nullptr) Refuse("no stream to read a value record from");
  uint64_t ulLeft = ulLimit;
  // On a seekable stream the bytes left are known up front.
  bool bSeekable = false;
  const std::streampos posHere = psb->pubseekoff(0, std::ios::cur, std::ios::in);
  if (posHere != std::streampos(-1)) {
    const std::streampos posEnd = psb->pubseekoff(0, std::ios::end, std::ios::in);
    bSeekable = posEnd != std::streampos(-1) && posEnd >= posHere &&
                psb->pubseekpos(posHere, std::ios::in) == posHere;
    if (bSeekable && static_cast<uint64_t>(posEnd - posHere) < ulLeft)
      ulLeft = static_cast<uint64_t>(posEnd - posHere);
  }
  RecordSource src(psb, ulLeft, bSeekable);
  CPValue valRead;
  try {
    ReadRecordInto(src, valRead, 1);
  } catch (uint32_t) {
    // Token's reader met the end of the data.
    is.setstate(std::ios::failbit);
    Refuse("value record ends early");
  } catch (...) {
    is.setstate(std::ios::failbit);
    throw;
  }
  TakeReadContent(valRead);
}

std::istream& operator>>(std::istream& is, CPValue& val) {
  val.ReadRecord(is);
  return is;
}

}  // namespace palladin
