// The toolbar's dialogs on screen; see vantrel_dialogs.h.
#include "app/view/vantrel_dialogs.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

#include "app/additem.h"
#include "app/properties.h"
#include "app/vantreldlg.h"

namespace corvane::vantrel {

namespace {

QRect PixelRect(const VantrelRect& rectDlu, int32_t nBaseX, int32_t nBaseY) {
  VantrelRect r = DialogRectToPixels(rectDlu, nBaseX, nBaseY);
  return QRect(r.x, r.y, r.width, r.height);
}

// Sizes a dialog from its template and returns the base units to lay its
// controls out with.
void SetUpDialog(QDialog* pDialog, const char* szCaption, int32_t nWidthDlu, int32_t nHeightDlu,
                 int32_t* pnBaseX, int32_t* pnBaseY) {
  pDialog->setWindowTitle(QString::fromUtf8(szCaption));
  pDialog->setFont(DialogFont(pDialog->font()));
  FontBaseUnits(pDialog->font(), pnBaseX, pnBaseY);
  pDialog->setFixedSize(DialogUnitsToPixelsX(nWidthDlu, *pnBaseX),
                        DialogUnitsToPixelsY(nHeightDlu, *pnBaseY));
  pDialog->setModal(true);
}

QPushButton* AddPushButton(QDialog* pDialog, const char* szText, int nId, const QRect& rect,
                           bool bDefault) {
  auto* pButton = new QPushButton(QString::fromUtf8(szText), pDialog);
  pButton->setObjectName(QString::number(nId));
  pButton->setGeometry(rect);
  pButton->setDefault(bDefault);
  pButton->setAutoDefault(bDefault);
  return pButton;
}

// Moves its dialog back inside the work area whenever it is shown, moved
// or resized outside it.
class InsideWatch : public QObject {
 public:
  InsideWatch(QWidget* pDialog, const QRect& rectWork, const QMargins& marginsFrame)
      : QObject(pDialog), pDialog_(pDialog), rectWork_(rectWork), marginsGuess_(marginsFrame) {}

  // The frame's margins: the window manager's once it has framed the
  // dialog, the expected ones before.
  QMargins Margins() const {
    const QRect rectFrame = pDialog_->frameGeometry();
    const QRect rectClient = pDialog_->geometry();
    if (rectFrame == rectClient) return marginsGuess_;
    return QMargins(rectClient.left() - rectFrame.left(), rectClient.top() - rectFrame.top(),
                    rectFrame.right() - rectClient.right(),
                    rectFrame.bottom() - rectClient.bottom());
  }

  // Moves the client area so that the frame is at rectFrame's place.
  void PlaceFrame(const QRect& rectFrame) {
    const QMargins m = Margins();
    pDialog_->setGeometry(QRect(rectFrame.topLeft() + QPoint(m.left(), m.top()), pDialog_->size()));
  }

  void Fit() {
    const QMargins m = Margins();
    const QRect rectFrame = pDialog_->geometry().marginsAdded(m);
    const QRect rectFit = FitFrameInside(rectFrame, rectWork_);
    if (rectFit.topLeft() != rectFrame.topLeft()) PlaceFrame(rectFit);
  }

 protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (pWatched == pDialog_ && (pEvent->type() == QEvent::Show || pEvent->type() == QEvent::Move ||
                                 pEvent->type() == QEvent::Resize))
      Fit();
    return false;
  }

 private:
  QWidget* pDialog_;       // the watched dialog, our parent
  QRect rectWork_;         // where its frame must stay
  QMargins marginsGuess_;  // its frame until the window manager tells
};

}  // namespace

QRect FitFrameInside(const QRect& rectFrame, const QRect& rectWork) {
  if (rectWork.isEmpty()) return rectFrame;
  QRect r = rectFrame;
  // Right and bottom first, so that a frame larger than the work area ends
  // at its left and top edges.
  if (r.right() > rectWork.right()) r.moveRight(rectWork.right());
  if (r.bottom() > rectWork.bottom()) r.moveBottom(rectWork.bottom());
  if (r.left() < rectWork.left()) r.moveLeft(rectWork.left());
  if (r.top() < rectWork.top()) r.moveTop(rectWork.top());
  return r;
}

void KeepDialogInside(QWidget* pDialog, const QRect& rectOver, const QRect& rectWork,
                      const QMargins& marginsFrame) {
  auto* pWatch = new InsideWatch(pDialog, rectWork, marginsFrame);
  QRect rectFrame = QRect(QPoint(0, 0), pDialog->size()).marginsAdded(marginsFrame);
  rectFrame.moveCenter(rectOver.center());
  pWatch->PlaceFrame(FitFrameInside(rectFrame, rectWork));
  pDialog->installEventFilter(pWatch);
}

void FontBaseUnits(const QFont& font, int32_t* pnBaseX, int32_t* pnBaseY) {
  QFontMetrics fm(font);
  int nWidth =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  *pnBaseX = std::max(1, (nWidth / 26 + 1) / 2);
  *pnBaseY = std::max(1, fm.height());
}

QFont DialogFont(const QFont& base) {
  // The desktop's own UI font, at its own size: dialog units follow the
  // user's font and scaling settings, so every control keeps its text.
  return base;
}

// ---------------------------------------------------------------------------

PropertiesDialog::PropertiesDialog(Properties* pData, QWidget* pParent)
    : QDialog(pParent), pData_(pData) {
  int32_t nBaseX = 0, nBaseY = 0;
  SetUpDialog(this, kPropertiesCaption, kPropertiesWidthDlu, kPropertiesHeightDlu, &nBaseX,
              &nBaseY);
  // The group box first, so the buttons lie above it.
  auto* pGroup = new QGroupBox(QString::fromUtf8(kPositionGroupText), this);
  pGroup->setGeometry(PixelRect(kPositionGroupDlu, nBaseX, nBaseY));
  for (const PositionButton& button : kPositionButtons) {
    auto* pRadio = new QRadioButton(QString::fromUtf8(button.szText), this);
    pRadio->setObjectName(QString::number(button.nId));
    pRadio->setGeometry(PixelRect(button.rectDlu, nBaseX, nBaseY));
    // Plain buttons: the dialog sets every check itself.
    pRadio->setAutoExclusive(false);
    apButtons_[button.nCode] = pRadio;
    const uint32_t nId = button.nId;
    connect(pRadio, &QAbstractButton::clicked, this, [this, nId] {
      pData_->OnCommand(nId);
      SyncChecks();
    });
  }
  QPushButton* pOk =
      AddPushButton(this, "OK", IDOK, PixelRect(kPropertiesOkDlu, nBaseX, nBaseY), true);
  QPushButton* pCancel = AddPushButton(this, "Cancel", IDCANCEL,
                                       PixelRect(kPropertiesCancelDlu, nBaseX, nBaseY), false);
  connect(pOk, &QPushButton::clicked, this, [this] {
    pData_->OnOK();
    accept();
  });
  connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
  pDesktopRecent_ = new QCheckBox(QString::fromUtf8(kShowDesktopRecentText), this);
  pDesktopRecent_->setObjectName(QString::number(kIdcShowDesktopRecent));
  pDesktopRecent_->setGeometry(PixelRect(kShowDesktopRecentDlu, nBaseX, nBaseY));
  connect(pDesktopRecent_, &QAbstractButton::clicked, this, [this] {
    pData_->OnCommand(kIdcShowDesktopRecent);
    SyncChecks();
  });
  pData_->OnInitDialog();
  SyncChecks();
}

QAbstractButton* PropertiesDialog::PositionButtonOf(int32_t nCode) const {
  return nCode >= 1 && nCode <= 9 ? apButtons_[nCode] : nullptr;
}

void PropertiesDialog::SyncChecks() {
  for (int32_t i = 1; i <= 9; ++i) apButtons_[i]->setChecked(pData_->IsChecked(i));
  pDesktopRecent_->setChecked(pData_->IsDesktopRecentChecked());
}

// ---------------------------------------------------------------------------

AddItemDialog::AddItemDialog(CAddItem* pData, QWidget* pParent) : QDialog(pParent), pData_(pData) {
  int32_t nBaseX = 0, nBaseY = 0;
  SetUpDialog(this, kItemDialogCaption, kItemDialogWidthDlu, kItemDialogHeightDlu, &nBaseX,
              &nBaseY);
  auto* pPathLabel = new QLabel(QString::fromUtf8(kItemPathLabel), this);
  pPathLabel->setGeometry(PixelRect(kItemPathLabelDlu, nBaseX, nBaseY));
  pPath_ = new QLineEdit(this);
  pPath_->setObjectName(QString::number(kIdcItemPath));
  pPath_->setGeometry(PixelRect(kItemPathEditDlu, nBaseX, nBaseY));
  auto* pTitleLabel = new QLabel(QString::fromUtf8(kItemTitleLabel), this);
  pTitleLabel->setGeometry(PixelRect(kItemTitleLabelDlu, nBaseX, nBaseY));
  pTitle_ = new QLineEdit(this);
  pTitle_->setObjectName(QString::number(kIdcItemTitle));
  pTitle_->setGeometry(PixelRect(kItemTitleEditDlu, nBaseX, nBaseY));
  for (QLineEdit* pEdit : {pPath_, pTitle_}) {
    // Typing stops at the field's size; the byte limit is kept at OK.
    pEdit->setMaxLength(static_cast<int>(kItemFieldMax));
  }
  // The fields are terminated within their size.
  pPath_->setText(QString::fromUtf8(pData_->szItemPath));
  pTitle_->setText(QString::fromUtf8(pData_->szItemTitle));
  pOk_ = AddPushButton(this, "OK", IDOK, PixelRect(kItemOkDlu, nBaseX, nBaseY), true);
  QPushButton* pCancel =
      AddPushButton(this, "Cancel", IDCANCEL, PixelRect(kItemCancelDlu, nBaseX, nBaseY), false);
  connect(pOk_, &QPushButton::clicked, this, [this] {
    const std::string strPath = pPath_->text().toStdString();
    // Enter in an edit presses OK even while it is disabled.
    if (CheckItem(strPath, pTitle_->text().toStdString()) == kItemNoPath) return;
    pData_->OnOK(strPath, pTitle_->text().toStdString());
    accept();
  });
  connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
  pWarning_ = new QLabel(this);
  pWarning_->setObjectName(QStringLiteral("warning"));
  pWarning_->setGeometry(PixelRect(kItemWarningDlu, nBaseX, nBaseY));
  // The warning wraps at the edits' width; the dialog grows to hold it.
  pWarning_->setWordWrap(true);
  pWarning_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  pWarning_->hide();
  nBaseY_ = nBaseY;
  nPlainHeight_ = height();
  for (QLineEdit* pEdit : {pPath_, pTitle_})
    connect(pEdit, &QLineEdit::textChanged, this, [this] { UpdateState(); });
  UpdateState();
  pPath_->setFocus();
}

void AddItemDialog::UpdateState() {
  size_t cbEntry = 0;
  const ItemProblem problem =
      CheckItem(pPath_->text().toStdString(), pTitle_->text().toStdString(), &cbEntry);
  pOk_->setEnabled(problem != kItemNoPath);
  if (problem == kItemTooLong) {
    pWarning_->setText(QStringLiteral("Path and title make %1 bytes; an entry holds at most %2: "
                                      "it cannot be stored.")
                           .arg(cbEntry)
                           .arg(kItemEntryMax));
    // Every line of it shown: as high as its text needs at its width, the
    // room under it as the template leaves under one line.
    const int nLineHeight = DialogUnitsToPixelsY(kItemWarningDlu.height, nBaseY_);
    const int nHeight = std::max(nLineHeight, pWarning_->heightForWidth(pWarning_->width()));
    pWarning_->resize(pWarning_->width(), nHeight);
    pWarning_->show();
    setFixedHeight(nPlainHeight_ + DialogUnitsToPixelsY(kItemWarningHeightDlu, nBaseY_) + nHeight -
                   nLineHeight);
  } else {
    pWarning_->hide();
    setFixedHeight(nPlainHeight_);
  }
}

}  // namespace corvane::vantrel
