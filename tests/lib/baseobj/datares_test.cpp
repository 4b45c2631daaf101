// DataResourceAttributes and DataResource: the attribute stream with its
// type repairs, SetAttributes and CloneResource, and the value and byte
// resources' byte forms.
#include <palladin/baseobj/datares.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <palladin/baseobj/cpval.h>

#include "resources_fixture.h"

using namespace palladin;

namespace {

using DataResourceTest = ResourceTest;

// Every test reads bytes made by the same writer, operator<< on a filled DataResourceAttributes,
// with the description always "about".
std::string Record(uint16_t usVersion, uint16_t nStorage, uint32_t ulTag, const char* szName,
                   const char* szType) {
  DataResourceAttributes dra;
  dra.usVersion = usVersion;
  dra.nStorageVersion = nStorage;
  dra.ulTag = ulTag;
  dra.strName = szName;
  dra.strDescription = "about";
  dra.strType = szType;
  std::ostringstream os;
  os << dra;
  return os.str();
}

TEST_F(DataResourceTest, AttributeStreamIsLittleEndianAndRoundTrips) {
  const std::string str = Record(0x0102, 0x0304, 0x05060708, "n", "Value");
  // With 0x0102, 0x0304 and 0x05060708 the first eight bytes are each field lowest byte first: 02
  // 01, then 04 03, then 08 07 06 05.
  ASSERT_GE(str.size(), 8u);
  EXPECT_EQ(str.substr(0, 8), std::string("\x02\x01\x04\x03\x08\x07\x06\x05", 8));
  std::istringstream is(str);
  ByteResource br;
  // A whole record gives 1; ShortRecordsLeaveTheAttributesAlone shows that a cut one gives 0.
  ASSERT_EQ(br.StreamInAttribs(is), 1);
  const DataResourceAttributes& dra = br._get_draThe();
  EXPECT_EQ(dra.usVersion, 0x0102);
  EXPECT_EQ(dra.nStorageVersion, 0x0304);
  EXPECT_EQ(dra.ulTag, 0x05060708u);
  EXPECT_STREQ(dra.strName._get_szBuffer(), "n");
  EXPECT_STREQ(dra.strDescription._get_szBuffer(), "about");
  EXPECT_STREQ(dra.strType._get_szBuffer(), "Value");
  std::ostringstream os;
  // Writing the attributes that were read back out must give the same bytes, so no field is lost
  // or changed for a type that needs no repair.
  br.StreamOutAttribs(os);
  EXPECT_EQ(os.str(), str);
  // The record the containers write reads back through the stream reader
  // with the same length and fields.
  DynaBuffer dybuf;
  // AppendRecord is the second writer, used by the containers; its bytes must match the stream
  // form in length and fields.
  dra.AppendRecord(&dybuf);
  ASSERT_EQ(dybuf._get_nLength(), str.size());
  std::istringstream isAgain(std::string(dybuf.GetBuffer(), dybuf._get_nLength()));
  DataResourceAttributes draAgain;
  isAgain >> draAgain;
  // tellg equal to the record length shows that the reader takes exactly one record and nothing
  // past it.
  EXPECT_EQ(isAgain.tellg(), static_cast<std::streamoff>(str.size()));
  EXPECT_EQ(draAgain.ulTag, 0x05060708u);
  EXPECT_STREQ(draAgain.strDescription._get_szBuffer(), "about");
  EXPECT_STREQ(draAgain.strType._get_szBuffer(), "Value");
  // The older text form without the FF 00 tag reads too.
  const std::string strOld = std::string("\1\0\0\0\0\0\0\0", 8) + std::string("\2\0\0\0n\0", 6) +
                             std::string("\0\0\0\0", 4) + std::string("\2\0\0\0t\0", 6);
  // strOld is eight bytes of version 1, storage version 0 and tag 0, then name, description and
  // type, each a four-byte length that counts the trailing NUL followed by the bytes: length 2 for
  // "n", 0 for the empty description.
  size_t nUsed = 0;
  ASSERT_EQ(DataResourceAttributes::ParseRecord(strOld.data(), strOld.size(), &draAgain, &nUsed),
            1);
  // nUsed must cover the whole old record, so a caller can step to whatever follows it.
  EXPECT_EQ(nUsed, strOld.size());
  EXPECT_STREQ(draAgain.strName._get_szBuffer(), "n");
  EXPECT_STREQ(draAgain.strType._get_szBuffer(), "t");
}

TEST_F(DataResourceTest, TypesCutShortAreRepaired) {
  // In these cases only five-character types starting "Scri" become "Script" and eight-character
  // types starting "Work" become "Worksheet"; other lengths, whole names and lowercase come back
  // as stored.
  const struct {
    const char* szStored;
    const char* szRead;
  } rg[] = {
      {"Scrip", "Script"},        {"Scrix", "Script"},  {"Workshee", "Worksheet"},
      {"Workxxxx", "Worksheet"},  {"Scrips", "Scrips"}, {"Scri", "Scri"},
      {"Worksheet", "Worksheet"}, {"Worksh", "Worksh"}, {"scrip", "scrip"},
  };
  for (const auto& c : rg) {
    SCOPED_TRACE(c.szStored);
    std::istringstream is(Record(1, 0, 0, "n", c.szStored));
    DataResourceAttributes dra;
    is >> dra;
    EXPECT_STREQ(dra.strType._get_szBuffer(), c.szRead);
  }
}

// Every prefix shorter than the full record, the empty one included, must be refused.
TEST_F(DataResourceTest, ShortRecordsLeaveTheAttributesAlone) {
  const std::string str = Record(3, 4, 5, "name", "Value");
  for (size_t n = 0; n < str.size(); ++n) {
    SCOPED_TRACE(n);
    std::istringstream is(str.substr(0, n));
    ByteResource br;
    // The name set before the read must survive a failed read, so a partial record writes no
    // field.
    br.SetResourceName("before");
    EXPECT_EQ(br.StreamInAttribs(is), 0);
    EXPECT_STREQ(br.GetResourceName()._get_szBuffer(), "before");
    DataResourceAttributes dra;
    // 99 marks the count so the test can see that ParseRecord leaves nUsed alone when it fails.
    size_t nUsed = 99;
    EXPECT_EQ(DataResourceAttributes::ParseRecord(str.data(), n, &dra, &nUsed), 0);
    EXPECT_EQ(nUsed, 99u);
  }
  DataResourceAttributes dra;
  size_t nUsed = 0;
  // The full length succeeds, so every failure in the loop comes from the cut alone.
  ASSERT_EQ(DataResourceAttributes::ParseRecord(str.data(), str.size(), &dra, &nUsed), 1);
  EXPECT_EQ(nUsed, str.size());
}

TEST_F(DataResourceTest, NewAttributesAndStorageVersionZeroClone) {
  DataResourceAttributes dra;
  // The defaults are version 1 and storage version 0; version 0 is refused by SetAttributes below.
  EXPECT_EQ(dra.usVersion, 1);
  EXPECT_EQ(dra.nStorageVersion, 0);
  // A fresh resource (storage version 0) clones: the writable copy of every
  // read takes this road.
  ByteResource brFrom;
  brFrom.SetData("abc", 3);
  brFrom.SetResourceName("n");
  brFrom._set_strResourceSpecification(CPString("[volume@work]a"));
  ByteResource brTo;
  // On success CloneResource returns its target, with data, name and specification copied and
  // storage version 0 kept.
  ASSERT_EQ(brFrom.CloneResource(&brTo), &brTo);
  EXPECT_EQ(brTo._get_nStorageVersion(), 0);
  EXPECT_EQ(std::string(brTo.GetData(), brTo.GetLength()), "abc");
  EXPECT_STREQ(brTo.GetResourceName()._get_szBuffer(), "n");
  EXPECT_STREQ(brTo._get_strResourceSpecification()._get_szBuffer(), "[volume@work]a");
  // A clone into a resource of another class fails and changes nothing.
  ValueResource vr;
  // vr is a ValueResource, another class, so the result is null and its type is still "Value".
  EXPECT_EQ(brFrom.CloneResource(&vr), nullptr);
  EXPECT_STREQ(vr.GetResourceType()._get_szBuffer(), "Value");
  EXPECT_EQ(brFrom.CloneResource(nullptr), nullptr);
}

TEST_F(DataResourceTest, SetAttributesRefusesAnEmptyTypeOrVersionZero) {
  const struct {
    uint16_t usVersion;
    const char* szType;
  } rg[] = {{0, "Value"}, {1, ""}};
  for (const auto& c : rg) {
    DataResourceAttributes dra;
    dra.usVersion = c.usVersion;
    dra.strType = c.szType;
    ByteResource br;
    EXPECT_EXIT(br.SetAttributes(dra), ::testing::ExitedWithCode(204), "");
  }
}

TEST_F(DataResourceTest, ValueResourceStoresItsTree) {
  ValueResource vrFrom;
  FillTree(vrFrom.GetValue());
  // The tree's string form is the reference for the load below; finding "text" shows that FillTree
  // filled something.
  const std::string strTree = vrFrom.GetValue()->GetAsString()._get_szBuffer();
  ASSERT_NE(strTree.find("text"), std::string::npos) << strTree;
  DynaBuffer dybuf;
  ASSERT_EQ(vrFrom.StoreData(&dybuf), 1);
  ValueResource vrTo;
  CPString strError;
  ASSERT_EQ(vrTo.LoadData(dybuf.GetBuffer(), dybuf._get_nLength(), &strError), 1)
      << strError._get_szBuffer();
  EXPECT_STREQ(vrTo.GetValue()->GetAsString()._get_szBuffer(),
               vrFrom.GetValue()->GetAsString()._get_szBuffer());
  // Every cut of the record, and a record with a stray byte, is refused
  // and leaves the value as it was.
  for (uint32_t n = 0; n <= dybuf._get_nLength(); ++n) {
    SCOPED_TRACE(n);
    std::string str(dybuf.GetBuffer(), n);
    // Only at n equal to the full length is the record whole, so the appended 'x' is the one
    // over-long case.
    if (n == dybuf._get_nLength()) str += 'x';
    ValueResource vr;
    // Setting 7 first lets the test see that a refused load keeps the old value and gives a
    // non-empty reason.
    vr.GetValue()->SetFromString("7");
    CPString strReason;
    EXPECT_EQ(vr.LoadData(str.data(), str.size(), &strReason), 0);
    EXPECT_NE(strReason.Length(), 0u);
    EXPECT_EQ(vr.GetValue()->GetAsLong(), 7);
  }
}

TEST_F(DataResourceTest, ByteResourceStoresItsBytes) {
  ByteResource br;
  // The bytes include a NUL and 0xff, so anything that treated the data as a C string would lose
  // or change them.
  const std::string str("a\0b\xff", 4);
  br.SetData(str.data(), 4);
  DynaBuffer dybuf;
  ASSERT_EQ(br.StoreData(&dybuf), 1);
  // The stored form is the raw bytes with no header of its own.
  EXPECT_EQ(std::string(dybuf.GetBuffer(), dybuf._get_nLength()), str);
  ByteResource brTo;
  ASSERT_EQ(brTo.LoadData(dybuf.GetBuffer(), dybuf._get_nLength(), nullptr), 1);
  EXPECT_EQ(std::string(brTo.GetData(), brTo.GetLength()), str);
  // An empty load succeeds and leaves length 0.
  ASSERT_EQ(brTo.LoadData("", 0, nullptr), 1);
  EXPECT_EQ(brTo.GetLength(), 0u);
}

// The contents filled in place are what LoadData of the same bytes gives;
// classes without that form answer null and keep their contents.
TEST_F(DataResourceTest, ByteResourceContentsAreFilledInPlace) {
  ByteResource br;
  br.SetData("old contents", 12);
  // Sizes 1, 5 and 100000 cover shrinking from the 12 old bytes and growing far past them.
  for (size_t n : {size_t{1}, size_t{5}, size_t{100000}}) {
    SCOPED_TRACE(n);
    // ContentsBuffer sets the length to n and hands out the resource's own storage, which GetData
    // then returns.
    char* pc = br.ContentsBuffer(n);
    ASSERT_NE(pc, nullptr);
    for (size_t i = 0; i < n; ++i) pc[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(br.GetLength(), n);
    EXPECT_EQ(br.GetData(), pc);
    // A NUL stays after the n bytes even though the caller wrote only n.
    EXPECT_EQ(br.GetData()[n], '\0');
    ByteResource brLoaded;
    ASSERT_EQ(brLoaded.LoadData(pc, n, nullptr), 1);
    DynaBuffer dybufA, dybufB;
    ASSERT_EQ(br.StoreData(&dybufA), 1);
    ASSERT_EQ(brLoaded.StoreData(&dybufB), 1);
    // Storing the filled resource and the one loaded from the same bytes must give equal records.
    EXPECT_EQ(std::string(dybufA.GetBuffer(), dybufA._get_nLength()),
              std::string(dybufB.GetBuffer(), dybufB._get_nLength()));
  }
  // One byte over kMaxBytes is refused with null, and the 100000 bytes from the last pass stay.
  EXPECT_EQ(br.ContentsBuffer(static_cast<size_t>(ByteResource::kMaxBytes) + 1), nullptr);
  EXPECT_EQ(br.GetLength(), 100000u);
  ValueResource vr;
  vr.GetValue()->SetFromString("7");
  // ValueResource has no contents form, so it answers null and keeps 7.
  EXPECT_EQ(vr.ContentsBuffer(10), nullptr);
  EXPECT_EQ(vr.GetValue()->GetAsLong(), 7);
}

}  // namespace
