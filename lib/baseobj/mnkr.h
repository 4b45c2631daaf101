// Monikers: parsed paths over the navigable graph (baseobj/namedobj.h).
//
// PMoniker is an ordered list of steps (EdgeSpec), each one step along a
// relation selected by a name or an index, with the path scanner that
// Navigable::FollowPath uses and the two walks over a graph. Steps 0 and 1
// are the head steps; steps from 2 on are the sub-value steps.
// PalladinMoniker is the moniker of the value tree: an optional item, a
// parent name and sub-value steps, written as
//     <item>->parent:name[index]...     (immediate dereference)
//     [item]->parent:name[index]...     (indirection)
//     parent:name[index].attribute...
//
// Ownership:
//   - A moniker holds each step with the one reference the EdgeSpec
//     pool (EdgeSpec::Pool) handed out and gives every step
//     back to the pool when it is emptied (Clear, Scan, destruction).
//   - The cached moniker text is a CPString held with one reference.
//   - Copying a moniker copies its steps into fresh pooled steps and shares
//     the cached text with a reference of its own.
//   - FollowPath and TraversePath in mode -1 hand back a node that was just
//     detached from its parent holding one reference for the caller, who
//     releases it.
//
// Errors: the scanners throw Exception (214 missing token or a nested path
// deeper than kMaxPathDepth, 270 and 271 unclosed items, 274 and 292 from
// the scanner); the walks answer null when a step finds nothing.
//
// Threading: none. A moniker, the scanner's process-wide tables and the
// EdgeSpec pool are used from one thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <palladin/baseobj/namedobj.h>
#include <palladin/util/createable.h>
#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

class CPList;

// A bounded character area the string callbacks append to. Text past the
// room is counted in nLength but not written; szOut stays terminated.
struct PALLADIN_API MonikerTextArea {
  char* szOut;     // the caller's area (may be null when nSize is 0)
  size_t nSize;    // bytes in szOut, terminator included
  size_t nLength;  // length of the whole text appended so far
  void Append(const char* sz, size_t n);
  void Append(const char* sz);
};

class PALLADIN_API PMoniker : public virtual Createable {
 public:
  // Deepest nesting of [path] index steps in ScanPath.
  static constexpr int kMaxPathDepth = 32;

  PMoniker();
  // Deep copy: fresh pooled steps with the same fields; the cached text is
  // shared (one more reference).
  PMoniker(const PMoniker& mnk);
  PMoniker& operator=(const PMoniker& mnk);
  ~PMoniker() override;

  // Parses a moniker text. PMoniker's own does nothing and answers 1.
  virtual int16_t Scan(const char* szText);

  // Every step back to the pool, the cached text released.
  void Clear();

  // Appends pes, which must carry a reference (the moniker takes it over);
  // its bDirectSpec becomes bDirect. Returns pes.
  EdgeSpec* AddNode(EdgeSpec* pes, int16_t bDirect);
  // A pooled index step.
  EdgeSpec* AddNode(long lIndex, int16_t bDirect);
  // A pooled name step (null counts as "").
  EdgeSpec* AddNode(const char* szName, int16_t bDirect);
  // A pooled name step of a relation type with a supplemental text.
  EdgeSpec* AddNode(const char* szName, int16_t nRelationType, const char* szSupplemental);

  // The step at 0-based position n, or null.
  EdgeSpec* GetEdgeSpec(int16_t n) const;
  // Number of steps.
  long StepCount() const;
  // Calls pfn (step, pvUser) for every step from position lFrom on, in
  // order; the cursor does not move. pfn must not change the steps.
  void ForEachStep(void (*pfn)(void*, void*), void* pvUser, long lFrom) const;
  // 1 when there are more than two steps.
  int16_t HasSubvalues() const;
  // Cursor walks over the steps (the cursor is the moniker's; null at the
  // end). GetFirstSubval starts at the third step.
  EdgeSpec* GetFirstStep();
  EdgeSpec* GetNextStep();
  EdgeSpec* GetFirstSubval();
  EdgeSpec* GetNextSubval() { return GetNextStep(); }
  EdgeSpec* GetLastSubval();

  int16_t _get_nRow() const { return nRow; }
  void _set_nRow(int16_t n) { nRow = n; }
  int16_t _get_nCol() const { return nCol; }
  void _set_nCol(int16_t n) { nCol = n; }
  int16_t _get_nStringForm() const { return nStringForm; }
  void _set_nStringForm(int16_t n) { nStringForm = n; }

  // Clear; with bCache the text becomes the cached moniker text; then the
  // virtual Scan (text).
  int16_t ScanBuffer(const char* szText, int16_t bCache);
  // The cached moniker text, or null.
  const CPString* _get_pstrCachedMoniker() const { return pstrCached; }

  // Replaces the steps by those of a path text: a name, then ":name" and
  // "[index]" steps; "[path]" is collected in a TokenStream, printed raw,
  // scanned again, followed from pnvgContext and gives the index held by
  // the value reached (0 when none). Answers 1. Throws 214
  // for a missing token or a nesting deeper than kMaxPathDepth.
  int16_t ScanPath(const char* szPath, Navigable* pnvgContext);

  // Follows the steps (after nSkip of them) from pnvgStart. Mode 0 finds,
  // -1 finds and detaches the last node (the caller owns one reference to
  // a non-null answer and releases it), any other mode creates missing
  // nodes. Null when a step found nothing or no step was taken.
  Navigable* FollowPath(Navigable* pnvgStart, int16_t nMode, int16_t nSkip);
  // Walks the sub-value steps over pnvgStart's opaque nodes from its root;
  // modes as FollowPath (mode -1: one reference for the caller, taken on
  // the node through Navigable::NavigableOf). Throws Exception 1 when a
  // node cannot be created. The node reached, or null.
  void* TraversePath(Navigable* pnvgStart, int16_t nMode);
  // ReleaseNode on pnvgStart for every sub-value step's attached object.
  void ReleasePath(Navigable* pnvgStart);

  // Kill function of the step list: gives a step back to the pool.
  static void itDeleteEdgeSpec(void* pvStep, void* pvUnused);

 protected:
  // Caches pstr: a string without a reference is copied into a new
  // counted one first.
  void CacheString(CPString* pstr);
  // Releases the previous cached text and keeps pstr with one reference.
  void CacheMoniker(CPString* pstr);
  void ClearCachedMoniker();
  // Copies the steps and the cached text of mnk (after this is emptied).
  void CopyFrom(const PMoniker& mnk);
  // The list of steps (never null).
  CPList* StepList() const { return plstSteps; }

 private:
  int16_t ScanPathAt(const char* szPath, Navigable* pnvgContext, int nDepth);

  CPList* plstSteps;     // EdgeSpec pointers, one pool reference each; owned
  int16_t nStringForm;   // form of the first part of the text (1 or 2)
  int16_t nRow;          // stored only
  int16_t nCol;          // stored only
  CPString* pstrCached;  // cached moniker text (one reference), or null
};

// The moniker of the value tree.
class PALLADIN_API PalladinMoniker : public PMoniker {
 public:
  PalladinMoniker();
  PalladinMoniker(const PalladinMoniker& mnk);
  PalladinMoniker& operator=(const PalladinMoniker& mnk);
  ~PalladinMoniker() override;

  // Parses a moniker text; answers 1. Throws 214 (missing token, '-' not
  // followed by '>', empty text), 270 ([item not closed), 271 (<item not
  // closed). A text holding only an item sets bFetchItemHandle and keeps no
  // step.
  int16_t Scan(const char* szText) override;
  // As Scan, with the steps kept as written: an item alone stays as step
  // 0, no empty item step without an item, only ':' and '[' steps.
  int16_t ScanPath(const char* szText);
  using PMoniker::ScanPath;

  // bItemSpecified and bItemIndirection to 0, then PMoniker::Clear.
  void Clear();

  int16_t ItemSpecified() const { return bItemSpecified; }
  char _get_bItemIndirection() const { return bItemIndirection; }
  void _set_bItemIndirection(char b) { bItemIndirection = b; }
  char _get_bItemSpecified() const { return bItemSpecified; }
  char _get_bFetchItemHandle() const { return bFetchItemHandle; }
  void _set_bFetchItemHandle(char b) { bFetchItemHandle = b; }

  // Step 0 / step 1 when it selects by name: the name, else null. The
  // bounded forms copy at most nOutSize - 1 characters and a terminator
  // into szOut (an empty text when the result is null).
  const char* _get_szItemName() const;
  const char* _get_szItemName(char* szOut, size_t nOutSize) const;
  const char* _get_szParentName() const;
  const char* _get_szParentName(char* szOut, size_t nOutSize) const;
  // Clear, bItemSpecified 1, the item step alone.
  void _set_szItemName(const char* szName);
  // Keeps the item name, drops the sub-value steps; the parent step is
  // szName and bItemSpecified is 0 afterwards.
  void _set_szParentName(const char* szName);

  // Appends other's steps (see mnkr.cpp for how the items combine).
  void Concat(PalladinMoniker* pmnkOther);

  // Printing. The char forms write at most nOutSize - 1 characters and a
  // terminator and return the length of the whole text.
  size_t BuildFirstPartOfMonikerString(char* szOut, size_t nOutSize) const;
  size_t BuildLastPartOfMonikerString(char* szOut, size_t nOutSize) const;
  size_t BuildMonikerString(char* szOut, size_t nOutSize) const;
  CPString BuildFirstPartOfMonikerString() const;
  CPString BuildLastPartOfMonikerString() const;
  CPString BuildMonikerString() const;

  // Scan reads texts of the common form (words, ':', '[n]', '.' after an
  // index; no white space or quotes) directly and the others with the
  // scanner, with the same result. Off, every text goes through the
  // scanner (for comparing the two).
  static void _set_bDirectScan(bool b) { bDirectScan = b; }
  static bool _get_bDirectScan() { return bDirectScan; }

  // List-walk callbacks. itAddEdgeSpec (step, PalladinMoniker*) copies a
  // name or index step into the moniker. itAddValszspecToString (step,
  // MonikerTextArea*) and itAddEdgeSpecToString (step, CPString*) append
  // ":name" or "[index]".
  static void itAddEdgeSpec(void* pvStep, void* pvMoniker);
  static void itAddValszspecToString(void* pvStep, void* pvArea);
  static void itAddEdgeSpecToString(void* pvStep, void* pvText);

 private:
  // Scan and ScanPath share one parser.
  int16_t Parse(const char* szText, bool bPathForm);
  void PrintFirstPart(CPString* pstrOut) const;
  void PrintLastPart(CPString* pstrOut) const;

  static bool bDirectScan;  // Scan reads common texts without the scanner

  char bItemIndirection;  // 0 item in <>, 1 item in []
  char bItemSpecified;    // the text names an item
  char bFetchItemHandle;  // the text names only an item
};

}  // namespace palladin
