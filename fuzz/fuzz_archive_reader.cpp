// Fuzz target for the archive reader: the input is written as an archive
// file, opened with ArchiveContainer and every entry is read.
//
// The first byte is a mode: with bit 0 set, the CRCs of the header and of
// the table of contents are made to agree with the bytes before the file is
// written, so that the table and the records behind those checks are
// reached; the rest is the file.
//
// A damaged archive is refused by Open with an error text; an archive that
// opens answers every entry with a resource or an error text, never a
// crash, and an entry read twice gives the same contents; the entry names
// are those of the table. Every input ends with the
// resources and containers where they started (leaks of anything else are
// the leak checker's).

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <palladin/baseobj/archiveres.h>
#include <palladin/baseobj/exception.h>
#include <palladin/baseobj/folderres.h>
#include <palladin/baseobj/resmgr.h>
#include <palladin/baseobj/resmnkr.h>
#include <palladin/util/dynabuf.h>

using namespace palladin;

namespace {

void Check(bool b) {
  if (!b) __builtin_trap();
}

std::string& ArchiveFile() {
  static std::string* pstr = [] {
    Exception::_set_bDisableMessageBoxes(1);
    const char* szBase = getenv("TMPDIR");
    std::string strTemplate = std::string(szBase && *szBase ? szBase : "/tmp") + "/fuzzarc-XXXXXX";
    if (mkdtemp(strTemplate.data()) == nullptr) abort();
    FolderContainer::RegisterFolderRoot("fz", strTemplate.c_str());
    static std::string s_strDir = strTemplate;
    atexit([] {
      unlink((s_strDir + "/a.par").c_str());
      rmdir(s_strDir.c_str());
    });
    ValueResource::Register();
    ByteResource::Register();
    // The maker of resources reads the manager's registry.
    ResourceManager::_get_grmThe();
    return new std::string(strTemplate + "/a.par");
  }();
  return *pstr;
}

uint32_t Get32(const std::string& str, size_t nAt) {
  uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(str[nAt + i]);
  return n;
}

void Set16(std::string* pstr, size_t nAt, uint16_t n) {
  (*pstr)[nAt] = static_cast<char>(n & 0xFF);
  (*pstr)[nAt + 1] = static_cast<char>(n >> 8);
}

// Makes the TOC CRC (when the TOC lies in the file) and the header CRC agree.
void FixCrcs(std::string* pstr) {
  if (pstr->size() < ArchiveContainer::kHeaderSize) return;
  const uint64_t ulToc = Get32(*pstr, 16) | (static_cast<uint64_t>(Get32(*pstr, 20)) << 32);
  const uint32_t nToc = Get32(*pstr, 24);
  if (ulToc <= pstr->size() && nToc <= pstr->size() - ulToc)
    Set16(pstr, 28, crc16::Update(0, pstr->data() + ulToc, nToc));
  Set16(pstr, 30, crc16::Update(0, pstr->data(), 30));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pInput, size_t nInput) {
  if (nInput == 0) return 0;
  std::string strData(reinterpret_cast<const char*>(pInput + 1), nInput - 1);
  if (pInput[0] & 1) FixCrcs(&strData);
  const char* pData = strData.data();
  const size_t nSize = strData.size();
  const std::string& strFile = ArchiveFile();
  {
    // A fresh file each time: truncating a file in place makes some file
    // systems flush it when it is closed.
    unlink(strFile.c_str());
    int fd = open(strFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) abort();
    size_t nDone = 0;
    while (nDone < nSize) {
      ssize_t r = write(fd, pData + nDone, nSize - nDone);
      if (r <= 0) abort();
      nDone += static_cast<size_t>(r);
    }
    close(fd);
  }
  const uint32_t nContainers = Container::nInstanceCount;
  const uint32_t nResources = DataResource::nInstanceCount;
  {
    ResourceMoniker mnk;
    Check(mnk.Scan("[archive@fz:a.par]x") == 1);
    auto* pac = new ArchiveContainer();
    pac->AddRef();
    if (pac->Open(&mnk) == 0) {
      Check(pac->_get_strError_As_sz()[0] != '\0');
    } else {
      const uint32_t nEntries = pac->GetEntryCount();
      Check(nEntries <= nSize);
      for (uint32_t i = 0; i < nEntries; ++i) {
        const char* szName = pac->GetEntryName(i);
        Check(szName != nullptr && szName[0] != '\0');
        const std::string strName = szName;
        DataResource* pres = pac->LoadNamed(strName.c_str(), nullptr);
        if (pres == nullptr) {
          Check(pac->_get_strError_As_sz()[0] != '\0');
        } else {
          Check(pres->GetResourceType().Length() != 0);
          // Read again from the same file (its record already checked):
          // the same contents.
          DynaBuffer dybufFirst;
          DynaBuffer dybufAgain;
          const bool bStored = pres->StoreData(&dybufFirst) != 0;
          DataResource* presAgain = pac->LoadNamed(strName.c_str(), nullptr);
          Check(presAgain != nullptr);
          Check((presAgain->StoreData(&dybufAgain) != 0) == bStored);
          Check(!bStored || dybufFirst.EqualityOperator(&dybufAgain) != 0);
          presAgain->Release();
          pres->Release();
        }
      }
      Check(pac->GetEntryName(nEntries) == nullptr);
    }
    pac->Release();
  }
  Check(DataResource::nInstanceCount == nResources);
  Check(Container::nInstanceCount == nContainers);
  return 0;
}
