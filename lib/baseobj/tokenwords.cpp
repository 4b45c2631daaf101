// Token's word tables: the reserved words registered with scanners and the
// symbol-text table that prints TY_TOKEN values.

#include <stdlib.h>
#include <string.h>

#include <new>

#include <palladin/baseobj/lex.h>
#include <palladin/baseobj/token.h>
#include <palladin/cpcoll/cpdict.h>

#include <palladin/baseobj/tokenwords.h>

namespace palladin {

namespace {

// Reserved words, in the order they are registered with a scanner. Two
// words appear twice; a scanner keeps the first identifier of each.
struct WordId {
  const char* szWord;
  int32_t lId;
};

// Order matters: SetupReservedSymbols registers entries top to bottom, ReservedWord returns the
// first entry with a given identifier, and InitTokenStrings keeps the first text added for each
// identifier.
constexpr WordId kReservedWords[] = {
    {"not", 31500},
    {"exists", 31501},
    {"exists_item", 31515},
    {"display", 31528},
    {"valtype", 31503},
    {"valcount", 31504},
    {"valname", 31525},
    {"minvalue", 31512},
    {"maxvalue", 31511},
    {"sum", 31519},
    {"minvalue_index", 31514},
    {"maxvalue_index", 31513},
    {"classname", 31505},
    {"phasename", 31521},
    {"selector", 31506},
    {"atindex", 31507},
    {"GetProperty", 31508},
    {"InvokeMethod", 31509},
    {"smart_expr", 31510},
    {"typecast", 31518},
    {"matchtype", 31522},
    {"GetObject", 31520},
    {"GetCaseObject", 31523},
    {"this", 31534},
    {"GetAssociatedItem", 31526},
    {"query", 31524},
    {"traverse_relation", 31527},
    {"default", 31529},
    {"case", 31530},
    {"item_progeny", 31532},
    {"item_lineage", 31531},
    {"item_methods", 31533},
    {"GetCellText", 31535},
    {"ValueRange", 31536},
    {"for", 31600},
    {"while", 31601},
    {"if", 31602},
    {"else", 31629},
    {"switch", 31603},
    {"smart_switch", 31604},
    {"function", 31605},
    {"class", 31640},
    {"print", 31606},
    {"dprint", 31642},
    {"runlevel", 31643},
    {"input", 31607},
    {"branch", 31608},
    {"evaluate_table", 31609},
    {"execute_script", 31610},
    {"execute_function", 31635},
    {"display_table", 31637},
    {"lock", 31611},
    {"unlock", 31612},
    {"setselector", 31613},
    {"addvalue", 31614},
    {"addnamedvalue", 31615},
    {"namevalue", 31636},
    {"create_item", 31616},
    {"clone_item", 31625},
    {"delete_item", 31623},
    {"delete_variable", 31624},
    {"CreateCORBAObject", 31617},
    {"CreateItemScriptObject", 31646},
    {"CreateClassScriptObject", 31649},
    {"CreateAutomationObject", 31618},
    {"CreateScriptObject", 31641},
    {"DeleteObject", 31619},
    {"SetProperty", 31620},
    {"InvokeMethod", 31621},
    {"foreach", 31622},
    {"convert_units", 31626},
    {"local", 31632},
    {"promote_to_collection", 31633},
    {"define", 31631},
    {"ifdef", 31516},
    {"ifndef", 31517},
    {"include", 31630},
    {"GetObject", 31634},
    {"add_relation", 31638},
    {"remove_relation", 31639},
    {"init", 31644},
    {"nochangeprop", 31645},
    {"specialize", 31647},
    {"generalize", 31648},
    {"LoadModel", 31650},
    {"RevertModel", 31651},
    {"SetCellText", 31652},
    {"DeleteCell", 31653},
    {"SetCellAttribute", 31654},
    {"SetValueRange", 31655},
    {"break", 31656},
    {"next", 31657},
    {"return", 31658},
};
// ReservedWordCount reports this size, so adding or removing an entry means updating the count
// here too.
static_assert(sizeof kReservedWords / sizeof kReservedWords[0] == 93, "93 registrations");

// Identifier of the one reserved word the symbol-text table leaves out.
constexpr int32_t kUnprintedWordId = 31527;

}  // namespace

// Linear search over the table. For example, 31527 gives "traverse_relation" even though
// SymbolText has no text for it.
const char* tokenwords::ReservedWord(int32_t lId) {
  for (const WordId& w : kReservedWords)
    if (w.lId == lId) return w.szWord;
  return nullptr;
}

// --------------------------------------------------------------------------
// Symbol-text table

CPDictionary* Token::pdctTokenStrings = nullptr;

// Builds the table once; while it exists, later calls return at once.
void Token::InitTokenStrings() {
  if (pdctTokenStrings != nullptr) return;
  CPDictionary* pdct = new CPDictionary(256);
  auto add = [pdct](int32_t lId, const char* szText) {
    // If an identifier is already present, the later text is skipped, so the first one kept also
    // keeps its only strdup copy.
    if (pdct->ExistsKeyNum(static_cast<unsigned long>(lId))) return;
    char* pcReturn = strdup(szText);
    // A failed copy is reported as std::bad_alloc, the same way a failed new would be.
    if (pcReturn == nullptr) throw std::bad_alloc();
    pdct->AddKeyNum(static_cast<unsigned long>(lId), pcReturn);
  };
  for (const WordId& w : kReservedWords) {
    if (w.lId != kUnprintedWordId) add(w.lId, w.szWord);
  }
  // The format placeholder identifier prints as "%s".
  add(kFormatPlaceholderId, "%s");
  // The table is published only once it is complete, so SymbolText never sees it half-filled.
  pdctTokenStrings = pdct;
}

void Token::UninitTokenStrings() {
  CPDictionary* pdct = pdctTokenStrings;
  if (pdct == nullptr) return;
  // The pointer is cleared before the table is freed, so a later SymbolText builds a new table
  // instead of reading a freed one.
  pdctTokenStrings = nullptr;
  // Each value came from strdup, so free releases it.
  pdct->DestroyAll([](void* pv, void*) { free(pv); });
  delete pdct;
}

const char* Token::SymbolText(int32_t lId) {
  // This also covers calls made before the static tokenStringsLifetime object has been
  // constructed. The result is null for an unknown identifier and for kUnprintedWordId.
  if (pdctTokenStrings == nullptr) InitTokenStrings();
  return static_cast<const char*>(pdctTokenStrings->FindKeyNum(static_cast<unsigned long>(lId)));
}

// Copies at most nOutSize - 1 characters and always adds a terminator when there is room. The
// return value is 1 when the identifier has a text, even if the copy was cut short. For example,
// 31501 with nOutSize 4 writes "exi" and returns 1. An unknown identifier writes "" and returns 0.
int16_t Token::MapSymbolID2String(int32_t lId, char* szOut, size_t nOutSize) {
  const char* sz = SymbolText(lId);
  if (szOut != nullptr && nOutSize > 0) {
    size_t n = sz != nullptr ? strlen(sz) : 0;
    // nOutSize is above 0 here, so nOutSize - 1 cannot wrap around.
    if (n > nOutSize - 1) n = nOutSize - 1;
    if (n > 0) memcpy(szOut, sz, n);
    szOut[n] = '\0';
  }
  return sz != nullptr ? 1 : 0;
}

// Builds the symbol-text table at start-up and releases it at exit.
class TokenStringsLifetime {
 public:
  TokenStringsLifetime() { Token::InitTokenStrings(); }
  ~TokenStringsLifetime() { Token::UninitTokenStrings(); }
};
namespace {
// Its constructor runs during static initialisation and its destructor at exit; that is what
// builds and frees the table.
TokenStringsLifetime tokenStringsLifetime;
}  // namespace

// A null scanner is ignored. Every entry is registered, including the repeated words.
void Token::SetupReservedSymbols(Scanner* pscan) {
  if (pscan == nullptr) return;
  for (const WordId& w : kReservedWords) pscan->AddReservedSymbol(w.szWord, w.lId);
}

size_t Token::ReservedWordCount() {
  return sizeof kReservedWords / sizeof kReservedWords[0];
}

}  // namespace palladin
