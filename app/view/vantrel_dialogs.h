// The toolbar's two modal dialogs on screen, laid out from their templates
// (dialog units converted through the font's metrics, as the tool window
// does), over the plain dialog classes that hold their rules:
//
//   PropertiesDialog  "Corvane Toolbar Properties" over Properties
//                      (app/properties.h): nine position buttons like a
//                      numeric keypad in "Toolbar Position", OK, Cancel,
//                      and the desktop's recent documents check box.
//   AddItemDialog     "Item Properties" over CAddItem (app/additem.h):
//                      "Item Path" and "Item Title" edits, OK, Cancel.
//
// Controls carry their template ids as object names ("1044", "1033", "1",
// "2"), so tests find them.
//
// Placement. KeepDialogInside keeps a dialog (these two and the message
// boxes) fully inside the work area of the toolbar's monitor, frame
// included: centred over the toolbar when it opens, moved back inside when
// the window manager puts it partly outside or when it grows.
//
// Ownership. A dialog does not own the data object it shows; the object
// must outlive the dialog. OK writes the data object, Cancel leaves it as
// it was.
//
// Threading. GUI thread only.
#pragma once

#include <QDialog>
#include <QFont>
#include <QMargins>
#include <QRect>

#include <cstdint>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane::vantrel {

class CAddItem;
class Properties;

// The font's base units as a dialog manager takes them: the rounded average
// width of the 52 letters and the line height.
void FontBaseUnits(const QFont& font, int32_t* pnBaseX, int32_t* pnBaseY);

// rectFrame moved (never resized) so that it lies inside rectWork; a frame
// wider or higher than the work area keeps its left or top edge at the work
// area's. An empty work area leaves the frame where it is.
QRect FitFrameInside(const QRect& rectFrame, const QRect& rectWork);

// Places pDialog (not shown yet) with its frame centred over rectOver and
// inside rectWork, and from then on, whenever it moves, grows or is shown,
// moves it back inside rectWork. marginsFrame: the frame expected around
// the dialog until the window manager has framed it. The watch lives as
// long as the dialog. REQUIRES: pDialog is a top-level widget.
void KeepDialogInside(QWidget* pDialog, const QRect& rectOver, const QRect& rectWork,
                      const QMargins& marginsFrame);

// The dialogs' font: the desktop's default UI font (the application font
// passed in) as it is, so dialog units scale with the user's settings.
QFont DialogFont(const QFont& base);

class PropertiesDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows *pData (OnInitDialog runs here). REQUIRES: pData not null.
  PropertiesDialog(Properties* pData, QWidget* pParent = nullptr);

  // The position button of code nCode (1 to 9), or null.
  QAbstractButton* PositionButtonOf(int32_t nCode) const;
  // The check box of the desktop's recent documents.
  QCheckBox* DesktopRecentBox() const { return pDesktopRecent_; }

 private:
  // Shows the data's checks on the buttons.
  void SyncChecks();

  Properties* pData_;
  QAbstractButton* apButtons_[10] = {};  // by code; [0] unused
  QCheckBox* pDesktopRecent_ = nullptr;  // "Show the desktop's recent documents"
};

class AddItemDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows *pData's two fields. REQUIRES: pData not null.
  AddItemDialog(CAddItem* pData, QWidget* pParent = nullptr);

  QLineEdit* PathEdit() const { return pPath_; }
  QLineEdit* TitleEdit() const { return pTitle_; }
  // The warning line (hidden while there is nothing to say).
  QLabel* WarningLabel() const { return pWarning_; }

 private:
  // Enables OK only with a path and shows the warning line while the
  // entry is too long to be stored.
  void UpdateState();

  CAddItem* pData_;
  QPushButton* pOk_ = nullptr;
  QLabel* pWarning_ = nullptr;
  int32_t nBaseY_ = 0;
  int nPlainHeight_ = 0;  // the template's height in pixels
  QLineEdit* pPath_ = nullptr;
  QLineEdit* pTitle_ = nullptr;
};

}  // namespace corvane::vantrel
