#include "settings_app/qt_dialog.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "settings_app/about_dialog.h"
#include "settings_app/text_cut.h"

namespace dialora {

namespace {

constexpr int kProgramIcon = 128;

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRect ToQRect(const DialogRect& r) { return QRect(r.x, r.y, r.width, r.height); }

QPixmap PixmapResource(const ResourceModule& resources, int id) {
  std::string bytes;
  QPixmap pixmap;
  if (LoadCustomResource(resources, id, bytes) == 0) {
    pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                        static_cast<uint>(bytes.size()));
  }
  return pixmap;
}

// The dialog base units of `font`, measured as the dialog manager does: the average width of
// the 52 letters, rounded, and the character height.
QSize BaseUnits(const QFont& font) {
  QFontMetrics metrics(font);
  int alphabet = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return QSize((alphabet / 26 + 1) / 2, metrics.height());
}

// Whether every text of the template fits its control on one line with `font`.
bool TextsFit(const DialogTemplate& dialogTemplate, const QFont& font) {
  QSize units = BaseUnits(font);
  QFontMetrics metrics(font);
  for (const auto& control : dialogTemplate.controls) {
    QString text = FromUtf8(control.text);
    int width = DialogUnitsToPixels(control.rect, units.width(), units.height()).width;
    int needed = 0;
    switch (control.kind) {
      case ControlKind::Label:
        needed = metrics.horizontalAdvance(text);
        break;
      case ControlKind::DefaultPushButton:
      case ControlKind::PushButton:
        needed = metrics.horizontalAdvance(QString(text).remove('&')) + 8;  // frame and margin
        break;
      case ControlKind::GroupBox:
        needed = metrics.horizontalAdvance(text) + 16;  // the frame's corner before the title
        break;
      default:
        break;
    }
    if (needed > width) return false;
  }
  return true;
}

// The dialog font: the template's face at its point size, in pixels as the system rounds them for
// the screen's logical resolution. The installed stand-in for the face may run wider than the
// face the template was drawn with; it is then made smaller, a pixel at a time, until every text
// fits its control again, so that nothing is cut off.
QFont DialogFont(const DialogTemplate& dialogTemplate) {
  QFont font(FromUtf8(dialogTemplate.fontName));
  font.setStyleHint(QFont::SansSerif);
  QScreen* screen = QGuiApplication::primaryScreen();
  double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
  int nominal = static_cast<int>(dialogTemplate.fontPointSize * dpi / 72.0 + 0.5);
  font.setPixelSize(nominal);
  for (int size = nominal; size >= std::max(6, nominal - 3); --size) {
    font.setPixelSize(size);
    if (TextsFit(dialogTemplate, font)) return font;
  }
  font.setPixelSize(nominal);
  return font;
}

bool StartsWithIgnoringAsciiCase(const QString& text, const QString& prefix) {
  return text.startsWith(prefix, Qt::CaseInsensitive);
}

}  // namespace

void InstallDialogFontSubstitutes() {
  const QStringList metricCompatible{"Liberation Sans", "Arimo", "DejaVu Sans"};
  for (const char* face : {"MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Arial"}) {
    QFont::insertSubstitutions(face, metricCompatible);
  }
}

QtDialog::QtDialog(const DialogTemplate& dialogTemplate, const ResourceModule& resources,
                   QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      resources_(resources) {
  setModal(true);
  setWindowTitle(FromUtf8(dialogTemplate.caption));
  QFont font = DialogFont(dialogTemplate);
  setFont(font);
  QSize units = BaseUnits(font);
  baseUnitX_ = units.width();
  baseUnitY_ = units.height();
  QRect client = ToQRect(DialogUnitsToPixels(dialogTemplate.rect, baseUnitX_, baseUnitY_));
  setFixedSize(client.size());

  QWidget* previous = nullptr;
  for (const auto& control : dialogTemplate.controls) createControl(control, previous);
  // Group boxes are frames behind the controls they hold and never take the mouse.
  for (QGroupBox* box : findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) box->lower();
}

QtDialog::~QtDialog() {
  while (waitCursors_ > 0) endWaitCursor();
}

void QtDialog::createControl(const ControlTemplate& control, QWidget*& previousInTabOrder) {
  QWidget* widget = nullptr;
  QRect rect = ToQRect(DialogUnitsToPixels(control.rect, baseUnitX_, baseUnitY_));
  const int id = control.id;
  switch (control.kind) {
    case ControlKind::DefaultPushButton:
    case ControlKind::PushButton: {
      auto* button = new QPushButton(FromUtf8(control.text), this);
      button->setDefault(control.kind == ControlKind::DefaultPushButton);
      button->setFocusPolicy(Qt::StrongFocus);
      connect(button, &QPushButton::clicked, this, [this, id] { report(id, ControlEvent::Clicked); });
      widget = button;
      break;
    }
    case ControlKind::Label: {
      auto* label = new QLabel(FromUtf8(control.text), this);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setWordWrap(true);
      widget = label;
      break;
    }
    case ControlKind::GroupBox: {
      auto* box = new QGroupBox(FromUtf8(control.text), this);
      box->setAttribute(Qt::WA_TransparentForMouseEvents);
      // The title sits on the frame's top line, half a character high into the rectangle, as
      // the template's positions expect.
      box->setStyleSheet(
          QString("QGroupBox { border: 1px solid palette(mid); border-radius: 2px;"
                  " margin-top: %1px; }"
                  "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                  " left: %2px; padding: 0px 2px; background-color: palette(window); }")
              .arg(baseUnitY_ / 2)
              .arg(baseUnitX_));
      widget = box;
      break;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(this);
      if (control.hasStyle("ES_PASSWORD")) edit->setEchoMode(QLineEdit::Password);
      connect(edit, &QLineEdit::textChanged, this, [this, id] { report(id, ControlEvent::Changed); });
      edit->installEventFilter(this);
      editIds_[edit] = id;
      widget = edit;
      break;
    }
    case ControlKind::CheckBox: {
      auto* box = new QCheckBox(FromUtf8(control.text), this);
      connect(box, &QCheckBox::clicked, this, [this, id] { report(id, ControlEvent::Clicked); });
      widget = box;
      break;
    }
    case ControlKind::DropDownList: {
      auto* list = new QComboBox(this);
      list->setEditable(false);
      // The template's height includes the dropped-down list; the closed box is as high as an
      // edit box, and the list shows as many entries as fit below it.
      int closed = std::min(rect.height(), (14 * baseUnitY_ + 4) / 8);
      list->setMaxVisibleItems(std::max(1, (rect.height() - closed) / std::max(1, baseUnitY_)));
      rect.setHeight(closed);
      widget = list;
      break;
    }
  }
  widget->setGeometry(rect);
  if (id != kNoControlId) {
    widget->setObjectName(QString::number(id));
    controls_.emplace(id, widget);
  }
  if (widget->focusPolicy() != Qt::NoFocus) {
    if (previousInTabOrder != nullptr) QWidget::setTabOrder(previousInTabOrder, widget);
    previousInTabOrder = widget;
  }
}

void QtDialog::report(int id, ControlEvent event) {
  if (handler_ != nullptr) handler_->onCommand(id, event);
}

int QtDialog::run() {
  if (handler_ != nullptr) handler_->onInitDialog();
  // The first control in tab order that can take the focus gets it, as a dialog starts.
  for (QWidget* w = nextInFocusChain(); w != nullptr && w != this; w = w->nextInFocusChain()) {
    if (w->parentWidget() == this && !w->isHidden() && w->isEnabled() &&
        w->focusPolicy() != Qt::NoFocus) {
      w->setFocus(Qt::OtherFocusReason);
      break;
    }
  }
  return exec();
}

QWidget* QtDialog::control(int id) const {
  auto it = controls_.find(id);
  return it != controls_.end() ? it->second : nullptr;
}

void QtDialog::endDialog(int result) { done(result); }

void QtDialog::setTitle(const std::string& title) { setWindowTitle(FromUtf8(title)); }

void QtDialog::centre() {
  QRect area;
  if (parentWidget() != nullptr) {
    area = parentWidget()->window()->frameGeometry();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  if (area.isValid()) move(area.center() - rect().center());
}

void QtDialog::setIcons() {
  QPixmap icon = PixmapResource(resources_, kProgramIcon);
  if (icon.isNull()) return;
  QIcon icons;
  icons.addPixmap(icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  icons.addPixmap(icon.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  setWindowIcon(icons);
}

std::string QtDialog::controlText(int id, std::size_t maxBytes) const {
  QWidget* w = control(id);
  QString text;
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    text = edit->text();
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    text = label->text();
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    text = button->text();
  } else if (auto* list = qobject_cast<QComboBox*>(w)) {
    text = list->currentText();
  } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
    text = box->title();
  }
  return CutUtf8(text.toUtf8().toStdString(), maxBytes);
}

void QtDialog::setControlText(int id, const std::string& text) {
  QWidget* w = control(id);
  QString value = FromUtf8(text);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(value);
    edit->setCursorPosition(0);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(value);
  } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
    box->setTitle(value);
  }
}

void QtDialog::showControl(int id, bool shown) {
  if (QWidget* w = control(id)) w->setVisible(shown);
}

bool QtDialog::isControlShown(int id) const {
  QWidget* w = control(id);
  return w != nullptr && !w->isHidden();
}

void QtDialog::enableControl(int id, bool enabled) {
  if (QWidget* w = control(id)) w->setEnabled(enabled);
}

bool QtDialog::isControlEnabled(int id) const {
  QWidget* w = control(id);
  return w != nullptr && w->isEnabled();
}

void QtDialog::focusControl(int id) {
  if (QWidget* w = control(id)) w->setFocus(Qt::OtherFocusReason);
}

bool QtDialog::isChecked(int id) const {
  auto* box = qobject_cast<QCheckBox*>(control(id));
  return box != nullptr && box->isChecked();
}

void QtDialog::setChecked(int id, bool checked) {
  if (auto* box = qobject_cast<QCheckBox*>(control(id))) box->setChecked(checked);
}

int QtDialog::listAdd(int id, const std::string& text) {
  auto* list = qobject_cast<QComboBox*>(control(id));
  if (list == nullptr) return -1;
  int current = list->currentIndex();
  list->addItem(FromUtf8(text));
  list->setCurrentIndex(current);  // adding selects nothing, as in a list filled by code
  return list->count() - 1;
}

int QtDialog::listSelectPrefix(int id, const std::string& prefix) {
  auto* list = qobject_cast<QComboBox*>(control(id));
  if (list == nullptr) return -1;
  QString wanted = FromUtf8(prefix);
  for (int i = 0; i < list->count(); ++i) {
    if (StartsWithIgnoringAsciiCase(list->itemText(i), wanted)) {
      list->setCurrentIndex(i);
      return i;
    }
  }
  return -1;
}

int QtDialog::listSelection(int id) const {
  auto* list = qobject_cast<QComboBox*>(control(id));
  return list != nullptr ? list->currentIndex() : -1;
}

void QtDialog::messageBox(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::NoIcon, FromUtf8(caption), FromUtf8(text), QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);  // server texts are shown as they are, never as markup
  // The box shows the arrow over itself even while the dialog waits.
  if (waitCursors_ > 0) QApplication::setOverrideCursor(Qt::ArrowCursor);
  box.exec();
  if (waitCursors_ > 0) QApplication::restoreOverrideCursor();
}

void QtDialog::beginWaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ++waitCursors_;
}

void QtDialog::endWaitCursor() {
  if (waitCursors_ == 0) return;
  --waitCursors_;
  QApplication::restoreOverrideCursor();
}

void QtDialog::reject() { report(2, ControlEvent::Clicked); }

void QtDialog::closeEvent(QCloseEvent* event) {
  event->ignore();  // the handler decides, through endDialog
  if (handler_ == nullptr || !handler_->onClose()) report(2, ControlEvent::Clicked);
}

bool QtDialog::eventFilter(QObject* watched, QEvent* event) {
  auto it = editIds_.find(watched);
  if (it != editIds_.end()) {
    if (event->type() == QEvent::FocusIn) {
      report(it->second, ControlEvent::GainFocus);
    } else if (event->type() == QEvent::FocusOut &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
      // A context menu over the box takes the focus only for a moment: not a departure.
      report(it->second, ControlEvent::LoseFocus);
    }
  }
  return QDialog::eventFilter(watched, event);
}

QtAboutDialog::QtAboutDialog(const DialogTemplate& dialogTemplate, const ResourceModule& resources,
                             QWidget* owner)
    : QtDialog(dialogTemplate, resources, owner), pictureModule_(resources) {}

void QtAboutDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (picture_.isNull()) {
    // Built once and kept: later paints draw the prepared pixmap.
    picture_ = PixmapResource(pictureModule_, kAboutPicture);
    ++pictureBuilds_;
  }
  if (!picture_.isNull()) painter.drawPixmap(0, 0, picture_);

  QFont font(kAboutFontFamily);
  font.setPixelSize(kAboutTextPixelSize);
  font.setStyleHint(QFont::SansSerif);
  painter.setFont(font);
  painter.setPen(QColor(0, 0, 0, 255));
  // The point is the top-left corner of an empty layout rectangle: no wrapping, no clipping.
  painter.drawText(QRectF(kAboutTextX, kAboutTextY, 0, 0),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine,
                   FromUtf8(about_ != nullptr ? about_->versionText() : std::string("1.0.0")));
}

}  // namespace dialora
