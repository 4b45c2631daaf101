// ProxyValue: an object that stores and delivers a CPValue's content
// elsewhere. A value bound to a proxy (CPValue::BindToProxy) routes its
// typed setters and readers through it. ProxyValue itself stores nothing:
// its setters answer 0, its readers 0 (FetchChar the character '0'), its
// text readers an empty text. TokenProxyValue keeps the content in a
// separate Token.
//
// Ownership: a proxy is counted (Createable). A bound value does not hold
// a reference to its proxy: whoever binds keeps the proxy alive until the
// value is unbound or destroyed. TokenProxyValue holds one reference to its
// token.
//
// Errors: none; the text readers are bounded and never write past nOutSize.
//
// Threading: none; a proxy and the values bound to it are used by one
// thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <palladin/baseobj/token.h>
#include <palladin/util/createable.h>
#include <palladin/util/export.h>

namespace palladin {

class PALLADIN_API ProxyValue : public virtual Createable {
 public:
  ProxyValue() = default;
  ~ProxyValue() override = default;
  ProxyValue(const ProxyValue&) = delete;
  ProxyValue& operator=(const ProxyValue&) = delete;

  virtual uint16_t GetDataType() { return 0; }
  virtual int16_t SetDataType(int16_t) { return 0; }
  virtual int16_t SetValue(const char*) { return 0; }
  virtual int16_t SetValue(double) { return 0; }
  virtual int16_t SetValue(float) { return 0; }
  virtual int16_t SetValue(int32_t) { return 0; }
  virtual int16_t SetValue(int16_t) { return 0; }
  virtual int16_t SetValue(char) { return 0; }
  virtual int16_t SetValueBool(int16_t) { return 0; }
  virtual char FetchChar() { return '0'; }
  virtual int16_t FetchShort() { return 0; }
  virtual int16_t FetchBool() { return 0; }
  virtual int32_t FetchLong() { return 0; }
  virtual float FetchFloat() { return 0.0f; }
  virtual double FetchDouble() { return 0.0; }
  // Text readers: at most nOutSize - 1 characters and a terminator (nothing
  // when szOut is null or nOutSize is 0); answer the whole length.
  virtual size_t FetchStringLiteral(char* szOut, size_t nOutSize);
  virtual size_t FetchAsString(char* szOut, size_t nOutSize);

  // SetDataType with tok's type, then SetFromString with its text
  // (precision 6). Answers 1.
  int16_t SetFromToken(const Token& tok);
  // "<empty>" anywhere makes the type 0; otherwise the text is read under
  // GetDataType ("C" locale): char its first character, bool and short a
  // decimal, float and double a number (empty: 0), string the text itself,
  // every other type a long. Answers 0. REQUIRES: szText.
  int16_t SetFromString(const char* szText);
  // GetDataType between 2 and 63.
  int16_t IsNumericType() { return GetDataType() >= 2 && GetDataType() <= 63 ? 1 : 0; }
  // TY_STRING whose text starts with a double quote.
  int16_t IsStringLiteral();
  // ptok receives the proxy's current type and value (a type without a
  // reader leaves ptok undefined). Answers 1, or 0 when ptok is null.
  int16_t CopyToToken(Token* ptok);
};

class PALLADIN_API TokenProxyValue : public ProxyValue {
 public:
  TokenProxyValue() = default;
  ~TokenProxyValue() override;

  // Releases the current token and holds a new default one.
  void CreateToken();
  // Releases the current token and holds ptok (null: none).
  void SetToken(Token* ptok);
  Token* _get_ptok() const { return ptok; }

  // On the token (element 0, precision 6); without a token the setters and
  // SetDataType answer 0, the readers 0 or an empty text.
  uint16_t GetDataType() override;
  int16_t SetDataType(int16_t nType) override;
  int16_t SetValue(const char* sz) override;
  int16_t SetValue(double db) override;
  int16_t SetValue(float f) override;
  int16_t SetValue(int32_t l) override;
  int16_t SetValue(int16_t n) override;
  int16_t SetValue(char c) override;
  int16_t SetValueBool(int16_t b) override;
  char FetchChar() override;
  int16_t FetchShort() override;
  int16_t FetchBool() override;
  int32_t FetchLong() override;
  float FetchFloat() override;
  double FetchDouble() override;
  size_t FetchStringLiteral(char* szOut, size_t nOutSize) override;
  size_t FetchAsString(char* szOut, size_t nOutSize) override;

 private:
  Token* ptok = nullptr;  // the content, one counted reference; or null
};

}  // namespace palladin
