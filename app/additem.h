// CAddItem: the "Item Properties" dialog's data and rules, without widgets.
// The Qt dialog (app/view/vantrel_dialogs.h) shows it; the tool window
// opens it empty for "Add New Toolbar Entry..." and filled from the
// selected row for "Item Properties...".
//
// OK needs a path: it stays disabled while the path is empty (an empty
// entry would push the oldest real one out of its list). An entry whose
// path and title together exceed the lists' limit of 255 bytes cannot be
// stored; the dialog says so while the fields are that long (ItemProblem).
//
// Fields hold at most kItemFieldMax bytes of UTF-8 (a 255-byte field with
// its terminator); a longer text is cut at the last whole character that
// fits, never inside one.
//
// Threading. None; one dialog on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/view_interface.h"

namespace corvane::vantrel {

// Template 104, in dialog units.
inline constexpr char kItemDialogCaption[] = "Item Properties";
inline constexpr int32_t kItemDialogWidthDlu = 252;
inline constexpr int32_t kItemDialogHeightDlu = 100;
inline constexpr char kItemPathLabel[] = "Item Path";
inline constexpr char kItemTitleLabel[] = "Item Title";
inline constexpr VantrelRect kItemPathLabelDlu = {7, 7, 136, 13};
inline constexpr VantrelRect kItemPathEditDlu = {7, 20, 238, 14};
inline constexpr VantrelRect kItemTitleLabelDlu = {7, 42, 186, 13};
inline constexpr VantrelRect kItemTitleEditDlu = {7, 56, 238, 15};
inline constexpr VantrelRect kItemOkDlu = {50, 77, 64, 16};
inline constexpr VantrelRect kItemCancelDlu = {137, 77, 64, 16};
inline constexpr uint32_t kIdcItemPath = 1033;
inline constexpr uint32_t kIdcItemTitle = 1034;
// The warning line below the buttons, shown only while there is something
// to say (the dialog grows by its height then).
inline constexpr VantrelRect kItemWarningDlu = {7, 97, 238, 10};
inline constexpr int32_t kItemWarningHeightDlu = 12;
// The longest entry a list keeps, in bytes ("path|title").
inline constexpr size_t kItemEntryMax = 255;

// A field's size with its terminator, and the longest text it keeps.
inline constexpr size_t kItemFieldSize = 255;
inline constexpr size_t kItemFieldMax = kItemFieldSize - 1;

// The longest prefix of sv of at most nMaxBytes bytes that does not end
// inside a UTF-8 sequence (a sequence is whole when its lead byte and all
// its continuation bytes are inside). Bytes that are not UTF-8 count as
// characters of one byte.
std::string_view CutUtf8(std::string_view sv, size_t nMaxBytes);

// What keeps OK from giving a storable entry for these edit texts (UTF-8,
// cut to the fields as OK cuts them): kItemNoPath when the path is empty,
// kItemTooLong when "path|title" (or the path alone when the title is
// empty) exceeds kItemEntryMax bytes, else kItemFine.
enum ItemProblem : int32_t { kItemFine = 0, kItemNoPath = 1, kItemTooLong = 2 };
ItemProblem CheckItem(std::string_view svPath, std::string_view svTitle,
                      size_t* pcbEntry = nullptr);

class CAddItem {
 public:
  // Field 1 and field 2 of the entry, always terminated.
  char szItemPath[kItemFieldSize] = {};
  char szItemTitle[kItemFieldSize] = {};
  // The list the entry goes to: 0 recent applications, 1 recent
  // documents, 2 favourites. No control shows it; it comes back unchanged.
  int16_t nItemType = 2;

  // Copies sv into a field, cut by CutUtf8 to kItemFieldMax bytes.
  static void SetField(char (&szField)[kItemFieldSize], std::string_view sv);

  // OK: the edits' texts (UTF-8) become the two fields.
  void OnOK(std::string_view svPath, std::string_view svTitle);
};

}  // namespace corvane::vantrel
