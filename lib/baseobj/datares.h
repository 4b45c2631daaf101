// Data resources: named units of data that live in container files
// (baseobj/container.h) and are loaded and saved through the resource
// manager (baseobj/resmgr.h).
//
//   DataResourceAttributes  the common attributes of every resource and
//                           their stream form
//   DataResource            the abstract base of resource kinds
//   ValueResource           a CPValue tree, stored in the value byte stream
//   ByteResource            a DynaBuffer of bytes, stored as they are
//
// Attribute stream form (operator<< and operator>>), little-endian:
//   usVersion (2 bytes)  nStorageVersion (2)  ulTag (4)
//   strName  strDescription  strType   (each in the CPString stream form)
// After reading, a type cut short by one character is repaired: "Scri?"
// (five characters) becomes "Script" with a log comment, "Work????" (eight)
// becomes "Worksheet".
//
// Storage versions: a storage version of 0 is valid and is what new
// attributes carry ("never stored in a versioned form"); SetAttributes
// accepts it. The version (usVersion) must be at least 1 and the type must
// not be empty.
//
// Byte form of the contents (StoreData / LoadData): what the container kinds
// of this library write after the attribute record. A resource kind that
// does not override them cannot be stored there (they answer 0).
//
// Ownership: resources are counted (util/createable.h). A resource returned
// by the resource manager holds one reference for the caller, who releases
// it. ValueResource holds its CPValue with one reference.
//
// Threading: none; resources are used from one thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <iosfwd>

#include <palladin/util/createable.h>
#include <palladin/util/dynabuf.h>
#include <palladin/util/export.h>
#include <palladin/util/pstring.h>

namespace palladin {

class CPValue;

class PALLADIN_API DataResourceAttributes : public Createable {
 public:
  // usVersion 1, nStorageVersion 0, ulTag 0, empty texts.
  DataResourceAttributes();
  DataResourceAttributes(const DataResourceAttributes& dra);
  DataResourceAttributes& operator=(const DataResourceAttributes& dra);
  ~DataResourceAttributes() override;

  // Writes the attributes in the stream form above.
  friend PALLADIN_API std::ostream& operator<<(std::ostream& os, DataResourceAttributes& dra);
  // Reads them, then repairs a cut type name. A stream that ends early or
  // holds a bad text throws ulPalladinAbort (uint32_t); the attributes may
  // then be partly read.
  friend PALLADIN_API std::istream& operator>>(std::istream& is, DataResourceAttributes& dra);

  // Reads the attribute record from at most nSize bytes at pc into *pdra
  // (unchanged on failure), repairs included. 1 and *pnUsed = the bytes of
  // the record, or 0 for a record that is short, malformed or has texts
  // longer than the bytes present. Never reads past nSize bytes. Reads
  // what operator>> reads, without a stream.
  static int16_t ParseRecord(const char* pc, size_t nSize, DataResourceAttributes* pdra,
                             size_t* pnUsed);
  // Appends the record to *pdybufOut: what operator<< writes, except that
  // each text's CRC is computed (operator<< writes the one its buffer has
  // cached). Readers do not check it.
  void AppendRecord(DynaBuffer* pdybufOut) const;
  // The repairs of a type cut short (see the top of this file).
  void RepairType();

  uint16_t usVersion;        // attribute format version, >= 1
  uint16_t nStorageVersion;  // version of the stored contents, 0 for new attributes
  uint32_t ulTag;            // copied and streamed, not interpreted
  CPString strName;          // the resource's name
  CPString strDescription;   // free text
  CPString strType;          // the resource class name (registered with the manager)
};

class PALLADIN_API DataResource : public Createable {
 public:
  // Access flags.
  enum : char {
    ACCESS_MODE_READONLY = 1,  // the cached master copy, never to be saved
    ACCESS_MODE_PRIVATE = 2,   // asks for a private copy even when read-only
  };

  DataResource();
  ~DataResource() override;
  DataResource(const DataResource&) = delete;
  DataResource& operator=(const DataResource&) = delete;

  // Copies this resource's contents into ptarget, a new resource of the
  // same class. Non-zero on success.
  virtual int16_t CopyDataTo(DataResource* ptarget) = 0;

  // Appends the contents in this class's byte form to *pdybufOut. 1, or 0
  // when the class has no byte form (the default) or the contents cannot
  // be written.
  virtual int16_t StoreData(DynaBuffer* pdybufOut);
  // Replaces the contents from nSize bytes at pc (never reading past them).
  // 1, or 0 with a reason in *pstrError (when given), the contents then
  // unchanged. Never throws for bad bytes. The default answers 0.
  virtual int16_t LoadData(const char* pc, size_t nSize, CPString* pstrError);
  // For a class whose byte form is the contents themselves: makes the
  // contents nSize bytes long and answers where they lie, for the caller
  // to fill in place (what LoadData of those bytes would give, without a
  // copy). Null when the class has no such form (the default) or nSize is
  // too large; the contents are then unchanged. REQUIRES: nSize > 0.
  virtual char* ContentsBuffer(size_t nSize);

  // The strings, copied into *pstrOut when given.
  const CPString& GetResourceName(CPString* pstrOut = nullptr) const;
  const CPString& GetResourceDescription(CPString* pstrOut = nullptr) const;
  const CPString& GetResourceType(CPString* pstrOut = nullptr) const;
  const CPString& _get_strResourceSpecification(CPString* pstrOut = nullptr) const;
  void _set_strResourceSpecification(const CPString& str) {
    strResourceSpecification = str;
    pvSpecEntry = nullptr;
  }
  // The cache entry (Container's resource cache) whose key the resource
  // text was last found equal to, or null: a read-only hit through that
  // entry needs no comparison of the texts. Any change of the text, and
  // every store of the resource into the cache, forgets it. Kept by
  // Container.
  const void* _get_pvSpecEntry() const { return pvSpecEntry; }
  void _set_pvSpecEntry(const void* pv) { pvSpecEntry = pv; }
  // REQUIRES: szFrom not null ("szFrom != 0").
  void SetResourceName(const char* szFrom);
  void SetResourceDescription(const char* szFrom);
  void SetResourceType(const char* szFrom);

  uint16_t _get_nStorageVersion() const { return draThe.nStorageVersion; }
  void _set_nStorageVersion(uint16_t n) { draThe.nStorageVersion = n; }
  char _get_cAccessMode() const { return cAccessMode; }
  void _set_cAccessMode(char c) { cAccessMode = c; }
  const DataResourceAttributes& _get_draThe() const { return draThe; }

  // Attributes in the stream form; 1. StreamInAttribs answers 0 and leaves
  // the attributes unchanged when the stream is short or malformed.
  int16_t StreamOutAttribs(std::ostream& os);
  int16_t StreamInAttribs(std::istream& is);

  // Copies every attribute. REQUIRES: a type ("rdraFrom.strType.Length()
  // != 0") and a version of at least 1 ("rdraFrom.usVersion >0"); any
  // storage version, 0 included. Answers 1.
  int16_t SetAttributes(const DataResourceAttributes& rdraFrom);

  // CopyDataTo (ptarget); then ptarget takes this resource's attributes
  // and resource text. ptarget, or null when the copy failed or ptarget is
  // null. No reference changes hands.
  DataResource* CloneResource(DataResource* ptarget);

  // When the owning container last confirmed this cached copy current
  // (monotonic milliseconds, 0 for never). Kept by Container.
  uint64_t _get_ulCheckedAt() const { return ulCheckedAt; }
  void _set_ulCheckedAt(uint64_t ul) { ulCheckedAt = ul; }

  // Live DataResource objects.
  static uint32_t nInstanceCount;

 protected:
  char cAccessMode;                   // ACCESS_MODE_* flags, 0 after construction
  DataResourceAttributes draThe;      // the attributes
  CPString strResourceSpecification;  // the resource text read or written under
  uint64_t ulCheckedAt;               // see _get_ulCheckedAt
  const void* pvSpecEntry;            // see _get_pvSpecEntry
};

// A CPValue tree. The type name is "Value"; Register adds the class to the
// process-wide manager.
class PALLADIN_API ValueResource : public DataResource {
 public:
  static constexpr const char* kTypeName = "Value";

  // An empty value (TY_UNDEFINED), type "Value".
  ValueResource();
  ~ValueResource() override;

  // The value (borrowed; never null). Changes to it change the resource.
  CPValue* GetValue() const { return pvalThe; }
  // Holds pval (one reference of its own) instead of the current value.
  // REQUIRES: pval not null.
  void SetValue(CPValue* pval);

  // A deep copy of the value through its byte record.
  int16_t CopyDataTo(DataResource* ptarget) override;
  // The value's byte record (cpval.h).
  int16_t StoreData(DynaBuffer* pdybufOut) override;
  int16_t LoadData(const char* pc, size_t nSize, CPString* pstrError) override;

  // Maker for the manager: a new ValueResource holding one reference.
  static DataResource* Make();
  // Registers "Value" with ResourceManager::_get_grmThe().
  static void Register();

 private:
  CPValue* pvalThe;  // one reference
};

// Bytes. The type name is "Bytes"; Register adds the class to the
// process-wide manager.
class PALLADIN_API ByteResource : public DataResource {
 public:
  static constexpr const char* kTypeName = "Bytes";
  // Largest contents LoadData accepts.
  static constexpr size_t kMaxBytes = DynaBuffer::kulMaxStreamLength;

  ByteResource();
  ~ByteResource() override;

  // The bytes (nLength of them; a zero byte follows them when any).
  const char* GetData() const { return dybufThe.GetBuffer(); }
  uint32_t GetLength() const { return dybufThe._get_nLength(); }
  // Replaces the contents by a copy of nLength bytes.
  void SetData(const char* pc, uint32_t nLength);
  DynaBuffer& Buffer() { return dybufThe; }

  int16_t CopyDataTo(DataResource* ptarget) override;
  int16_t StoreData(DynaBuffer* pdybufOut) override;
  int16_t LoadData(const char* pc, size_t nSize, CPString* pstrError) override;
  char* ContentsBuffer(size_t nSize) override;

  static DataResource* Make();
  static void Register();

 private:
  DynaBuffer dybufThe;  // the contents (member: count 0)
};

}  // namespace palladin
