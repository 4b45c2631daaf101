// Token's byte forms (writing and reading, every older form the reader
// takes) and its readable dump.

#include <string.h>

#include <algorithm>
#include <bit>
#include <istream>
#include <ostream>
#include <string>
#include <utility>

#include <palladin/baseobj/token.h>
#include <palladin/baseobj/tokennum.h>

namespace palladin {

namespace {

// Stream codes by type, and types by stream code.
uint8_t StreamCodeOf(uint16_t nType) {
  // Types missing from the switch fall to the default and are written with TY_SHORT's code 3 (byte
  // '3'), so they read back as TY_SHORT. TY_UNDEFINED uses 11, which the head writes as ';'.
  switch (nType) {
    case TY_UNDEFINED:
      return 11;
    case TY_CHAR:
      return 1;
    case TY_BOOL:
      return 2;
    case TY_SHORT:
      return 3;
    case TY_LONG:
      return 4;
    case TY_FLOAT:
      return 5;
    case TY_DOUBLE:
      return 6;
    case TY_STRING:
      return 7;
    case TY_COMMENT:
      return 9;
    case TY_TOKEN:
      return 8;
    case TY_COLLECTION:
      return 10;
    default:
      return 3;
  }
}

// This inverts StreamCodeOf for codes 1 to 11. Codes 0 and 12 to 15 become TY_SHORT, so no code
// read from a stream yields a type outside the table.
uint16_t TypeOfStreamCode(uint8_t nCode) {
  switch (nCode) {
    case 1:
      return TY_CHAR;
    case 2:
      return TY_BOOL;
    case 3:
      return TY_SHORT;
    case 4:
      return TY_LONG;
    case 5:
      return TY_FLOAT;
    case 6:
      return TY_DOUBLE;
    case 7:
      return TY_STRING;
    case 8:
      return TY_TOKEN;
    case 9:
      return TY_COMMENT;
    case 10:
      return TY_COLLECTION;
    case 11:
      return TY_UNDEFINED;
    default:
      return TY_SHORT;  // 0 and 12 to 15
  }
}

bool IsTextType(uint16_t nType) {
  return nType == TY_STRING || nType == TY_COMMENT;
}

}  // namespace

// Row and column are printed as signed values, so kNoPosition (0xFFFF) shows as -1. A text type
// prints its text unbounded, and a null text prints an empty line. Every other type goes through
// FormatInto with precision 6.
void Token::Print(std::ostream& os) const {
  os << "R " << static_cast<int16_t>(nRow) << " C " << static_cast<int16_t>(nCol) << ": "
     << DisplayName(nDataType) << '\n';
  // The header promises kMaxScalarText is room enough for every non-text type, which is the only
  // case that uses this buffer.
  char rgc[kMaxScalarText];
  if (IsTextType(nDataType)) {
    if (Value.szVal != nullptr) os << Value.szVal;
  } else {
    FormatInto(rgc, sizeof rgc, 6);
    os << rgc;
  }
  os << '\n';
}

// --------------------------------------------------------------------------
// Byte forms

namespace {

// Width of one element of the value by type, for byte order.
int ElementWidth(uint16_t nType) {
  // Widths of 1 leave the bytes untouched when swapping. Those types are TY_CHAR, TY_UNDEFINED,
  // TY_COLLECTION, the text types and any code outside the table.
  switch (nType) {
    case TY_BOOL:
    case TY_SHORT:
      return 2;
    case TY_LONG:
    case TY_FLOAT:
    case TY_TOKEN:
      return 4;
    case TY_DOUBLE:
      return 8;
    default:
      return 1;
  }
}

// Converts the 8 value bytes between host order and little-endian.
void SwapValueBytes(uint8_t* pb, uint16_t nType) {
  // On a little-endian host the bytes already match the stream order. Otherwise each element is
  // reversed in place: for TY_LONG (width 4), bytes 0-3 and 4-7 are each reversed on their own.
  if constexpr (std::endian::native == std::endian::little) {
    (void)pb;
    (void)nType;
  } else {
    int w = ElementWidth(nType);
    for (int i = 0; i < 8; i += w)
      for (int a = i, b = i + w - 1; a < b; ++a, --b) std::swap(pb[a], pb[b]);
  }
}

// The failbit is set before throwing, so a caller that catches ulPalladinAbort still sees a failed
// stream.
[[noreturn]] void StreamFailure(std::istream& is) {
  is.setstate(std::ios::failbit);
  throw ulPalladinAbort;
}

// Reads exactly n bytes or fails.
void ReadExact(std::istream& is, void* pv, size_t n) {
  // sgetn reads straight from the buffer, so no white space is skipped. A short count, including a
  // missing buffer, marks end of stream and then fails. When n is 0 this succeeds without reading.
  std::streambuf* psb = is.rdbuf();
  if (psb == nullptr || static_cast<size_t>(psb->sgetn(static_cast<char*>(pv),
                                                       static_cast<std::streamsize>(n))) != n) {
    is.setstate(std::ios::eofbit);
    StreamFailure(is);
  }
}

// Bytes 34 12 give 0x1234, whatever the host order.
uint16_t ReadLE16(std::istream& is) {
  uint8_t rgb[2];
  ReadExact(is, rgb, 2);
  return static_cast<uint16_t>(rgb[0] | (rgb[1] << 8));
}

// Reads the rest of a line (to a line feed, which is consumed, or to the
// end of the stream), keeping at most nMax characters and cutting at the
// first carriage return. Fails when not even a line end could be read.
std::string ReadLine(std::istream& is, size_t nMax) {
  // bAny lets an empty line ("\n" alone) succeed; only a stream already at its end fails.
  // Characters past nMax are still consumed, just dropped, so the next read starts on the
  // following line.
  std::string str;
  std::streambuf* psb = is.rdbuf();
  if (psb == nullptr) StreamFailure(is);
  bool bAny = false;
  for (;;) {
    int ch = psb->sbumpc();
    if (ch == std::char_traits<char>::eof()) {
      is.setstate(std::ios::eofbit);
      break;
    }
    bAny = true;
    if (ch == '\n') break;
    if (str.size() < nMax) str.push_back(static_cast<char>(ch));
  }
  if (!bAny) StreamFailure(is);
  size_t nCR = str.find('\r');
  if (nCR != std::string::npos) str.resize(nCR);
  return str;
}

// Formatted input of one number: white space skipped, then the longest run
// of characters a number can hold (at most 64). Fails at the end of the
// stream or when no character was taken.
std::string ReadNumberWord(std::istream& is, bool bReal) {
  // sgetc peeks, and snextc advances and peeks, so the character that stops the scan stays in the
  // stream. A sign is taken only first, or in real mode right after an exponent letter. The
  // real-mode letter set lets hexadecimal reals and infinity or NaN words through; the caller's
  // parser decides whether the word is valid.
  std::streambuf* psb = is.rdbuf();
  if (psb == nullptr) StreamFailure(is);
  int ch = psb->sgetc();
  while (ch != std::char_traits<char>::eof() && numtext::IsSpace(static_cast<char>(ch)))
    ch = psb->snextc();
  std::string str;
  while (ch != std::char_traits<char>::eof() && str.size() < 64) {
    char c = static_cast<char>(ch);
    bool bTake = (c >= '0' && c <= '9') || ((c == '+' || c == '-') && str.empty());
    if (bReal && !bTake) {
      char cPrev = str.empty() ? '\0' : str.back();
      bTake = c == '.' || c == 'e' || c == 'E' || c == 'x' || c == 'X' || c == 'p' || c == 'P' ||
              (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'i' || c == 'n' ||
              c == 't' || c == 'y' || c == 'I' || c == 'N' || c == 'T' || c == 'Y' ||
              ((c == '+' || c == '-') &&
               (cPrev == 'e' || cPrev == 'E' || cPrev == 'p' || cPrev == 'P'));
    }
    if (!bTake) break;
    str.push_back(c);
    ch = psb->snextc();
  }
  if (ch == std::char_traits<char>::eof()) is.setstate(std::ios::eofbit);
  if (str.empty()) StreamFailure(is);
  return str;
}

}  // namespace

// The radix goes out as a 16-bit field whose high byte is 0. For a text type, bytes 7-14 hold the
// length as a little-endian 64-bit count: "abc" gives 03 followed by seven 00 bytes and returns 3.
size_t Token::ByteHead(char* pcOut) const {
  pcOut[0] = static_cast<char>(0x30 + StreamCodeOf(nDataType));
  const uint16_t rgn[3] = {nRow, nCol, nRadix};
  for (int i = 0; i < 3; ++i) {
    pcOut[1 + 2 * i] = static_cast<char>(rgn[i] & 0xFF);
    pcOut[2 + 2 * i] = static_cast<char>(rgn[i] >> 8);
  }
  if (IsTextType(nDataType)) {
    const uint64_t ulLen = Value.szVal != nullptr ? strlen(Value.szVal) : 0;
    for (int i = 0; i < 8; ++i) pcOut[7 + i] = static_cast<char>(ulLen >> (8 * i));
    return static_cast<size_t>(ulLen);
  }
  // The value is swapped in a copy because this method is const and the token's own bytes must
  // stay in host order.
  uint8_t rgb[8];
  memcpy(rgb, Value.rgb, 8);
  SwapValueBytes(rgb, nDataType);
  memcpy(pcOut + 7, rgb, 8);
  return 0;
}

// nText is non-zero only for a text type with a non-null text, so szVal is read here only in that
// case.
void Token::AppendBytes(std::string& str) const {
  char rgc[kByteHead];
  const size_t nText = ByteHead(rgc);
  str.append(rgc, sizeof rgc);
  if (nText > 0) str.append(Value.szVal, nText);
}

// The length is checked before anything is written, so a refused text leaves no partial record,
// only a failbit.
std::ostream& operator<<(std::ostream& os, const Token& tok) {
  if (IsTextType(tok.nDataType) && tok.Value.szVal != nullptr &&
      strlen(tok.Value.szVal) > Token::kMaxStreamTextLength) {
    os.setstate(std::ios::failbit);
    return os;
  }
  std::string str;
  tok.AppendBytes(str);
  os.write(str.data(), static_cast<std::streamsize>(str.size()));
  return os;
}

// UnInitialize frees the old text and resets type, value and radix but not the position. So form 1
// keeps the token's previous row and column.
std::istream& operator>>(std::istream& is, Token& tok) {
  tok.UnInitialize();
  std::streambuf* psb = is.rdbuf();
  int ch = psb != nullptr ? psb->sbumpc() : std::char_traits<char>::eof();
  if (ch == std::char_traits<char>::eof()) {
    is.setstate(std::ios::eofbit);
    StreamFailure(is);
  }
  // Here are traced bytes. '3' (0x33) gives H 3 and L 3, TY_SHORT in the written form. 0x05 gives
  // H 0, the formatted form with code 5. 'F' (0x46) gives H 4, a type-name line. A byte of 0x80 or
  // more is negative and also starts a name line.
  const int8_t nB = static_cast<int8_t>(static_cast<uint8_t>(ch));
  const int nH = nB / 16;
  const uint8_t nL = static_cast<uint8_t>(ch) & 0x0F;
  try {
    if (nH >= 1 && nH <= 3) {
      uint16_t nType = TypeOfStreamCode(nL);
      uint16_t nRow = Token::kNoPosition, nCol = Token::kNoPosition;
      uint8_t nRadix = 10;
      if (nH >= 2) {
        nRow = tok.nRow;
        nCol = tok.nCol;
        nRow = ReadLE16(is);
        nCol = ReadLE16(is);
      }
      // Only the low byte of the radix field is kept, matching what ByteHead writes.
      if (nH == 3) nRadix = static_cast<uint8_t>(ReadLE16(is) & 0xFF);
      uint8_t rgb[8];
      ReadExact(is, rgb, 8);
      if (IsTextType(nType)) {
        // Only the low four bytes of the length are used, and any value above kMaxStreamTextLength
        // fails before anything is allocated.
        uint32_t ulLen = static_cast<uint32_t>(rgb[0]) | (static_cast<uint32_t>(rgb[1]) << 8) |
                         (static_cast<uint32_t>(rgb[2]) << 16) |
                         (static_cast<uint32_t>(rgb[3]) << 24);
        if (ulLen > Token::kMaxStreamTextLength) StreamFailure(is);
        if (ulLen <= Token::kMaxTextLength) {
          // Read into a scratch area before the token allocates anything.
          char rgcText[Token::kMaxTextLength + 1];
          ReadExact(is, rgcText, ulLen);
          tok.StoreText(rgcText, ulLen, nType);
        } else {
          // A long text grows with the bytes that arrive, never by the
          // count alone: a length the stream does not hold fails early.
          std::string strText;
          // For example, a length of 100000 is read as 65536 bytes and then 34464, so a stream
          // that ends early fails before the full size is ever reserved.
          constexpr size_t kStep = 64 * 1024;
          while (strText.size() < ulLen) {
            const size_t nOld = strText.size();
            const size_t nStep = std::min<size_t>(kStep, ulLen - nOld);
            strText.resize(nOld + nStep);
            ReadExact(is, strText.data() + nOld, nStep);
          }
          tok.StoreText(strText.data(), ulLen, nType);
        }
      } else {
        // The type is set only after all value bytes were read, so a short stream leaves the token
        // TY_UNDEFINED.
        SwapValueBytes(rgb, nType);
        memcpy(tok.Value.rgb, rgb, 8);
        tok.nDataType = nType;
      }
      // Position and radix are applied last, only for the forms that carry them.
      if (nH >= 2) {
        tok.nRow = nRow;
        tok.nCol = nCol;
      }
      if (nH == 3) tok.nRadix = nRadix;
    } else if (nB < 0 || nB > 9) {
      // A type-name line, then a value line.
      std::string strName(1, static_cast<char>(ch));
      strName += ReadLine(is, 79);
      size_t nCR = strName.find('\r');
      if (nCR != std::string::npos) strName.resize(nCR);
      static const struct {
        const char* szName;
        uint16_t nType;
      } kNames[] = {{"Float64", TY_DOUBLE}, {"Int16", TY_SHORT},   {"String", TY_STRING},
                    {"Int32", TY_LONG},     {"Float32", TY_FLOAT}, {"Char", TY_CHAR},
                    {"Boolean", TY_BOOL}};
      // 0xFFFF serves as "not found" because no name in the table maps to it.
      uint16_t nType = 0xFFFF;
      for (const auto& n : kNames)
        if (strName == n.szName) nType = n.nType;
      if (nType == 0xFFFF) {
        tok.UnInitialize();
        throw Exception(402, "Unable to determine token data type");
      }
      // The type must be set before SetValueFromString, whose parsing depends on the current type.
      tok.nDataType = nType;
      std::string strValue = ReadLine(is, 254);
      tok.SetValueFromString(strValue.c_str());
    } else {
      // Stream code and a formatted value.
      tok.nDataType = TypeOfStreamCode(static_cast<uint8_t>(nB));
      switch (nB) {
        // White space is skipped first, so this form can never carry a space character as its
        // value.
        case 1: {
          int c = psb->sgetc();
          while (c != std::char_traits<char>::eof() && numtext::IsSpace(static_cast<char>(c)))
            c = psb->snextc();
          if (c == std::char_traits<char>::eof()) {
            is.setstate(std::ios::eofbit);
            StreamFailure(is);
          }
          psb->sbumpc();
          tok.SetValue(static_cast<char>(c));
          break;
        }
        case 2: {
          int32_t l = 0;
          if (!numtext::ParseInt32(ReadNumberWord(is, false).c_str(), &l)) StreamFailure(is);
          tok.SetValueBool(l != 0 ? 1 : 0);
          break;
        }
        case 4: {
          int32_t l = 0;
          if (!numtext::ParseInt32(ReadNumberWord(is, false).c_str(), &l)) StreamFailure(is);
          tok.SetValue(l);
          break;
        }
        case 5: {
          float f = 0;
          if (!numtext::ParseFloat(ReadNumberWord(is, true).c_str(), &f)) StreamFailure(is);
          tok.SetValue(f);
          break;
        }
        case 6: {
          double db = 0;
          if (!numtext::ParseDouble(ReadNumberWord(is, true).c_str(), &db)) StreamFailure(is);
          tok.SetValue(db);
          break;
        }
        case 7: {
          std::string str = ReadLine(is, 254);
          tok.SetValue(str.c_str());
          break;
        }
        // Codes 0, 3, 8 and 9 all read a whole number, narrowed with numtext::SaturateInt16.
        // Through SetValue(int16_t) the token ends as TY_SHORT even when the code named TY_TOKEN
        // or TY_COMMENT.
        default: {  // 0, 3, 8, 9
          int32_t l = 0;
          if (!numtext::ParseInt32(ReadNumberWord(is, false).c_str(), &l)) StreamFailure(is);
          tok.SetValue(numtext::SaturateInt16(l));
          break;
        }
      }
    }
  } catch (...) {
    // Any failure, including a bad_alloc from StoreText or Exception 402, leaves the token
    // TY_UNDEFINED before the error propagates.
    tok.UnInitialize();
    throw;
  }
  // A collection pointer read from a stream means nothing in this process, so it is cleared.
  if (tok.nDataType == TY_COLLECTION) memset(tok.Value.rgb, 0, sizeof tok.Value.rgb);
  return is;
}

}  // namespace palladin

// --------------------------------------------------------------------------
// Exception's constructor with the offending token.

namespace palladin {

// A null token gives row and column 0 and an empty text. An unset position passes as -1 after the
// signed cast.
Exception::Exception(int16_t nCode, Token* ptok, const char* szDetail)
    : Exception(nCode, ptok != nullptr ? static_cast<int16_t>(ptok->_get_nRow()) : 0,
                ptok != nullptr ? static_cast<int16_t>(ptok->_get_nCol()) : 0,
                ptok != nullptr ? ptok->FetchStringPointer() : "", szDetail) {}

}  // namespace palladin
