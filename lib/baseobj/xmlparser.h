// XML reader and writer of the palladin library.
//
// Map: CXMLParser (the in-place, callback-driven scanner: ParseBuffer,
// RemoveSpecialSymbols) and XMLReader (whole documents from a file or a
// stream) are in baseobj/xmlparser.cpp; XMLEmitter (the indented writer) is
// in baseobj/xmlemitter.cpp.
//
// Reader. ParseBuffer scans a writable buffer once and turns it into start,
// end and text events delivered to three registered handlers with an opaque
// user pointer. It keeps no tree: names, attribute values and texts are
// pointers into the caller's buffer, terminated in place (the scanner writes
// zero bytes over the markup and blanks over line ends) and valid only while
// the handler runs. It does no validation and never reports malformed
// input; it delivers whatever events its rules produce:
//   - "<name a="1" b=''>" is a start event with the pairs a/1 and b/empty;
//     blanks before "=" belong to the attribute name ("a =" gives "a ").
//     Values are quoted with double or single quotes; a value opened by one
//     kind of quote ends only at the same kind.
//   - The first text run after a start tag (up to the next "<") is one text
//     event: leading blanks and control characters skipped, trailing ones
//     kept, line ends as blanks, the five predefined entities decoded, the
//     length counted before decoding. Whitespace-only runs give no event.
//     Text after an end tag, after "<name a="1" />", a comment or a
//     declaration is not delivered; text after "<name/>" is the text of
//     that element's start event (below).
//   - "</name>" is an end event with the name.
//   - "<name a="1" />" (a blank or attribute before the slash) is a start
//     event at once, then an end event whose text is "/>" (the bytes from the
//     slash to the closing ">"), not the name.
//   - "<name/>" (slash directly after the name) is a start event for the
//     name with the slash ("name/"), followed by the text after it, and no
//     end event.
//   - "<?target a="1"?>" is a start event named "?target"; handlers ignore
//     names they do not know.
//   - Comments ("<!-- -->"), CDATA sections and declarations ("<!DOCTYPE
//     ...>", with an internal subset) produce no event, whatever they hold.
//   - Bytes 0x80..0xFF are ordinary name and text characters (UTF-8).
//   - Numeric character references and other entities stay as written.
//
// Writer. XMLEmitter writes an indented document to a file: the header
// <?xml version = "1.0"?>, one element per line indented with tabs, empty
// elements in the short form "<a/>", text-only elements on one line.
// Texts and attribute values are escaped so that the reader gives them back
// unchanged (apart from the reader's rules above on leading blanks and line
// ends).
//
// Ownership: a parser owns nothing the caller gives it; the buffer stays the
// caller's. Failed allocations (the attribute list past 50 pairs, scratch
// storage, the writer's records) throw std::bad_alloc. Threading: none; a parser or an emitter is
// used by one thread at a time and handlers run on the calling thread during the scan.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <iosfwd>

#include <palladin/util/export.h>

namespace palladin {

// Start-element handler: the user pointer, the element name and the
// attributes as name, value, name, value, ..., ended by a null pointer (an
// element without attributes passes a list holding only the null pointer).
typedef void (*PFNXMLSTARTELEMENT)(void* pvUser, const char* szName, const char** ppszAttributes);
// End-element handler: the user pointer and the name (for a self-closing
// element written with a blank before the slash, the text "/>").
typedef void (*PFNXMLENDELEMENT)(void* pvUser, const char* szName);
// Text handler: the user pointer, the terminated text and the length of the
// run before entity decoding (so it may exceed strlen of the text).
typedef void (*PFNXMLTEXT)(void* pvUser, const char* szText, int32_t nLength);

class PALLADIN_API CXMLParser {
 public:
  // Room for this many name/value pairs before the attribute list grows.
  static constexpr uint32_t kInitialAttributePairs = 50;

  CXMLParser();
  // Copies the three handlers and the user pointer (not the scratch state).
  CXMLParser(const CXMLParser& xmlp);
  CXMLParser& operator=(const CXMLParser& xmlp);
  virtual ~CXMLParser();

  void SetUserData(void* pvUser) { pvUserData = pvUser; }
  // Either handler may be null: its events are then dropped.
  void SetElementHandler(PFNXMLSTARTELEMENT pfnStart, PFNXMLENDELEMENT pfnEnd) {
    pfnStartElement = pfnStart;
    pfnEndElement = pfnEnd;
  }
  void SetDefaultHandler(PFNXMLTEXT pfnText) { pfnTextHandler = pfnText; }

  void* _get_pvUserData() const { return pvUserData; }
  PFNXMLSTARTELEMENT _get_pfnStartElement() const { return pfnStartElement; }
  PFNXMLENDELEMENT _get_pfnEndElement() const { return pfnEndElement; }
  PFNXMLTEXT _get_pfnTextHandler() const { return pfnTextHandler; }

  // Scans nLength bytes at pcBuffer (no terminator needed; the byte at
  // pcBuffer[nLength] is never read or written), delivering the events and
  // overwriting the buffer in place. A tag complete at the end of the buffer
  // is delivered, with the text up to the end (copied into scratch storage
  // to be terminated). Returns the number of bytes at the end that belong to
  // a tag, comment or declaration not yet complete, counted from one byte
  // before its "<" (from the buffer's start when the "<" is the first byte),
  // or 0 when everything was consumed. Those bytes are given back as they
  // were, except that line ends become blanks and other zero bytes become
  // blanks, so the caller may feed them again in front of more input (split
  // input just before a "<": a text run cut in two loses its second part).
  // A null buffer or a length of 0 gives 0. Exceptions thrown by handlers
  // pass through.
  uint32_t ParseBuffer(char* pcBuffer, uint32_t nLength);

  // Decodes the predefined entity references &amp; &apos; &gt; &lt; &quot;
  // in the terminated text szText in place, left to right (a decoded "&" is
  // not looked at again). Anything else after an "&" (other names, numeric
  // references, a reference cut short by the terminator) stays as written.
  // A null text is ignored.
  static void RemoveSpecialSymbols(char* szText);

 private:
  struct Patch;  // an overwritten byte of the tag being scanned

  // Inline hot paths, defined in baseobj/xmlparser.cpp and used only there.
  inline void AppendAttribute(const char* szName, const char* szValue);
  void GrowAttributes();
  inline void Remember(uint32_t nPosition, char c);
  void GrowPatches();
  void DeliverStart(const char* szName, uint64_t nAmpMask);
  // The text [pcText, pcTextEnd) of a run of nRun bytes (before decoding);
  // bRoom: *pcTextEnd lies in the buffer and may be overwritten.
  void DeliverText(char* pcText, char* pcTextEnd, uint32_t nRun, bool bRoom);
  void DeliverEnd(const char* szName);
  // Copies nCount bytes into the scratch storage, terminated.
  char* Scratch(const char* pc, uint32_t nCount);
  uint32_t GiveBack(char* pcBuffer, uint32_t nLength, uint32_t nResume);

  PFNXMLSTARTELEMENT pfnStartElement;  // start-element handler, may be null
  PFNXMLENDELEMENT pfnEndElement;      // end-element handler, may be null
  PFNXMLTEXT pfnTextHandler;           // text handler, may be null
  void* pvUserData;                    // passed to every handler

  // Attribute list: nAttributes pointers in use plus the null after them.
  // INVARIANT: nAttributes is even and < nAttributeRoom;
  // ppszAttributes[nAttributes] == nullptr between tags.
  const char* rgpszInlineAttributes[2 * kInitialAttributePairs + 1];  // first 50 pairs
  const char** ppszAttributes;  // rgpszInlineAttributes or a heap array
  uint32_t nAttributes;         // names and values in the list
  uint32_t nAttributeRoom;      // slots at ppszAttributes

  Patch* ppatches;        // overwritten bytes of the tag being scanned (heap)
  uint32_t nPatches;      // entries in use
  uint32_t nPatchRoom;    // entries allocated
  char* pcScratch;        // terminated copy of a text cut by the buffer end
  uint32_t nScratchRoom;  // bytes allocated at pcScratch
};

class PALLADIN_API XMLReader : public CXMLParser {
 public:
  // Largest document the two readers load (1 GiB).
  static constexpr uint32_t kulMaxDocument = 1u << 30;

  XMLReader() = default;

  // Registers the handlers and user pointer, loads the whole file (nMode
  // non-zero: the compressed whole-file format, a 4-byte little-endian
  // length and one zlib stream) and parses it. Returns 1 when the document
  // was scanned, 0 when the file cannot be read (missing, unreadable, larger
  // than kulMaxDocument, a compressed body that does not decompress; no
  // handler is called) and 0 when an exception escaped from a handler (it is
  // caught and absorbed). An empty file is an empty document: 1.
  int16_t ReadXMLFile(const char* szPath, int16_t nMode, PFNXMLSTARTELEMENT pfnStart,
                      PFNXMLENDELEMENT pfnEnd, PFNXMLTEXT pfnText, void* pvUser);
  // Registers the handlers and user pointer, reads the stream to its end
  // and parses what was read. Returns 1; 0 (no handler called) when the
  // stream holds more than kulMaxDocument bytes or the memory for it cannot
  // be had. Exceptions thrown by handlers pass through.
  int16_t ReadXML(std::istream& is, PFNXMLSTARTELEMENT pfnStart, PFNXMLENDELEMENT pfnEnd,
                  PFNXMLTEXT pfnText, void* pvUser);
};

// The indented writer. Every writing operation does nothing while no file
// is open. Misuse (EndTag, Attribute or Text with no element open) is a
// broken precondition reported through Exceptions::Assert (the process
// ends).
class PALLADIN_API XMLEmitter {
 public:
  XMLEmitter();
  // Closes an open file.
  ~XMLEmitter();
  XMLEmitter(const XMLEmitter&) = delete;
  XMLEmitter& operator=(const XMLEmitter&) = delete;

  // Opens szPath (O_CLOEXEC) for writing, replacing an existing file, and
  // writes the header. 1 on success; 0 when the file cannot be created. A
  // file still open is closed first (CloseFile); its open elements are
  // forgotten.
  int16_t OpenFile(const char* szPath);
  // Writes <?xml version = "1.0"?> with no line end.
  void EmitHeader();
  // Writes nothing.
  void EmitFooter();
  // EmitFooter, then writes out what is buffered and closes the file.
  // Returns 1, or 0 when no file was open or a write or the close failed.
  // Elements left open are not closed.
  int16_t CloseFile();

  // A new element, indented by one tab per open element. A null name is
  // written as empty. Names are written as given (the whole name).
  void StartTag(const char* szName);
  // name="value" in the innermost start tag, the value escaped. After the
  // element's start tag is closed (it has text or children) the line
  // "<! ****** XML ERROR: ATTRIBS AFTER TEXT >" is written before it.
  // REQUIRES: an element is open.
  void Attribute(const char* szName, const char* szValue);
  // Text of the innermost element, escaped, on the same line. Closes the
  // start tag with ">" when it is still open (bContinuation only tells that
  // more text follows earlier text; it never leaves the start tag open).
  // REQUIRES: an element is open.
  void Text(const char* szText, int16_t bContinuation);
  // Closes the innermost element: "/>" when it has neither text nor
  // children; otherwise "</name>", on its own indented line when it has
  // children. REQUIRES: an element is open.
  void EndTag();
  // StartTag (name), Text (text, 0), EndTag.
  void CompleteTextTag(const char* szName, const char* szText);

  int16_t _get_bOpen() const { return bOpen; }
  // Number of open elements.
  uint32_t _get_nDepth() const { return nDepth; }

 private:
  struct TagRecord;  // one open element

  // Output through a cursor pcTo into pcOut: each returns the new cursor
  // (pcOut again after a flush). Inline hot paths, defined in
  // baseobj/xmlemitter.cpp and used only there.
  inline size_t Used(const char* pcTo) const;
  // Writes out what is before pcTo; returns pcOut.
  char* FlushAt(char* pcTo);
  // pcTo, or pcOut after a flush when fewer than nRoom bytes are free.
  inline char* Reserve(char* pcTo, size_t nRoom);
  inline char* PutBytes(char* pcTo, const char* pc, size_t nCount);
  inline char* PutText(char* pcTo, const char* sz, bool bEscape, size_t* pnLength,
                       bool bEveryBlock = false);
  inline char* PutTabs(char* pcTo, uint32_t nCount);
  char* PutLong(char* pcTo, const char* pc, size_t nCount);
  bool Flush();

  int16_t bOpen;         // 1 while a file is open
  int fdOut;             // output file (O_CLOEXEC), -1 when none
  int16_t bWriteFailed;  // 1 after a failed write since OpenFile
  uint32_t nDepth;       // open elements (records in use)
  TagRecord* prgtagrec;  // open-element records, bottom first (heap)
  uint32_t nRecordRoom;  // records allocated
  char* pcNames;         // names of the open elements, each terminated (heap)
  size_t nNamesUsed;     // bytes in use at pcNames
  size_t nNamesRoom;     // bytes allocated at pcNames
  char* pcOut;           // output buffer (heap)
  size_t nOutUsed;       // bytes waiting at pcOut
};

}  // namespace palladin
