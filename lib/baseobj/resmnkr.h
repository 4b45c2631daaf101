// ResourceMoniker: the name of a resource in a container file, written as
//     [type@container path]drive:\node\node...
//     [flattext@...]...        (a flat text file: "flattext", "dos flattext")
//     drive:\node\...          (a volume file: "volume", "dos")
// Step 0 is the container type, step 1 the container file path, the steps
// after them the drive and the path nodes (all name steps).
//
// Ownership and threading as PMoniker (baseobj/mnkr.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <palladin/baseobj/mnkr.h>
#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

class PALLADIN_API ResourceMoniker : public PMoniker {
 public:
  // nStringForm 1.
  ResourceMoniker();
  ResourceMoniker(const ResourceMoniker& mnk) = default;
  ResourceMoniker& operator=(const ResourceMoniker& mnk) = default;
  ~ResourceMoniker() override;

  // Parses a resource text: 1, or 0 (the moniker unchanged) for an empty
  // text, and 0 when the bracketed container part is not closed. A path
  // node that is no word (c:\12) is kept as "err". Throws the scanner's
  // Exception 274 for a word longer than Scanner::kMaxWordLength.
  int16_t Scan(const char* szText) override;

  // Scan reads texts of the common form ([type@path]drive:\dir\name
  // and the forms without head, path or drive; words of letters, digits,
  // '_', '.' and '-', no white space) directly and the others with the
  // scanner, with the same result. Off, every text goes through the
  // scanner (for comparing the two).
  static void _set_bDirectScan(bool b) { bDirectScan = b; }
  static bool _get_bDirectScan() { return bDirectScan; }

  void AddDrive(const char* szName) { AddNode(szName, 0); }
  void AddPathNode(const char* szName) { AddNode(szName, 0); }

  // Step 0 / step 1 when it selects by name: *pstrOut gets the name;
  // otherwise *pstrOut is left as it is.
  void _get_strContainerType(CPString* pstrOut) const;
  void _get_strContainerFilePath(CPString* pstrOut) const;

  // Printing. The char forms write at most nOutSize - 1 characters and a
  // terminator and return the length of the whole text.
  size_t BuildFirstPartOfMonikerString(char* szOut, size_t nOutSize) const;
  size_t BuildLastPartOfMonikerString(char* szOut, size_t nOutSize) const;
  size_t BuildLastNodeInMonikerString(char* szOut, size_t nOutSize) const;
  size_t BuildMonikerString(char* szOut, size_t nOutSize) const;
  CPString BuildFirstPartOfMonikerString() const;
  CPString BuildLastPartOfMonikerString() const;
  CPString BuildLastNodeInMonikerString() const;
  CPString BuildMonikerString() const;

 private:
  // The common form read without the scanner: true with the steps set,
  // false (nothing changed) when the text needs the scanner.
  bool ScanDirect(const char* szText);

  static bool bDirectScan;  // Scan reads common texts without the scanner
};

}  // namespace palladin
