/*
 * Builds the fixed-size About dialog: a painted side picture, a column of labels, and a Close
 * button that ends the dialog with ModalResult::Ok. The constructor lays out every control and
 * then calls FormCreate, which fills the caption, title and engine version from the application's
 * display name. The home-page label is styled like a link. The dialog's own event filter catches a
 * left click on it and sends it through Guarded to HomepageClick, which only shows a message.
 */
#include "design/About.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "components/Format.h"
#include "design/windows/WidgetText.h"

namespace vdb {
namespace {

// Engine version shown in the box.
constexpr int kVersionMajor = 3;
constexpr int kVersionMinor = 5;
constexpr int kVersionRelease = 55;

QLabel* MakeLabel(QWidget* parent, const char* name, const std::string& text, QRect geometry,
                  bool bold, bool wrap) {
  auto* label = new QLabel(ToQt(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  label->setWordWrap(wrap);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (bold) {
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
  }
  return label;
}

// Paints the 81 by 210 picture for the left strip: a vertical gradient from navy at the top to
// steel blue at the bottom, with a bold white 48-pixel letter centred on it.
QPixmap SidePicture() {
  QPixmap picture(81, 210);
  QPainter p(&picture);
  QLinearGradient g(0, 0, 0, 210);
  g.setColorAt(0, QColor(0, 0, 128));
  g.setColorAt(1, QColor(70, 130, 180));
  p.fillRect(picture.rect(), g);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPixelSize(48);
  f.setBold(true);
  p.setFont(f);
  p.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("V"));
  return picture;
}

}  // namespace

TAboutFrm::TAboutFrm(QWidget* parent, DialogService& dialogs)
    : Form(parent, dialogs, "AboutFrm") {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(304, 209);
  // Auto fill together with a white Window colour gives the whole dialog a white background behind
  // the labels.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  auto* image = new QLabel(this);
  image->setObjectName(QStringLiteral("flImage"));
  image->setGeometry(0, 0, 81, 210);
  image->setAlignment(Qt::AlignCenter);
  image->setPixmap(SidePicture());

  MakeLabel(this, "fernLabLabel", "The VireoDB developers", QRect(96, 8, 200, 16), true, false);
  titleLabel_ = MakeLabel(this, "TitleLabel", "VireoDB Viewer", QRect(96, 30, 200, 44), true, true);
  QFont tf = titleLabel_->font();
  tf.setPixelSize(19);
  titleLabel_->setFont(tf);
  versionLabel_ = MakeLabel(this, "VersionLabel", "", QRect(96, 76, 200, 16), false, false);
  MakeLabel(this, "CopyrightLabel", "Copyright (c) the VireoDB developers. All rights reserved.",
            QRect(96, 96, 200, 32), false, true);
  MakeLabel(this, "InformationLabel", "For more information and free downloads come to ",
            QRect(96, 130, 200, 32), false, true);
  homepage_ = MakeLabel(this, "Homepage", "https://vireodb.example", QRect(96, 162, 200, 16),
                        false, false);
  QPalette hp = homepage_->palette();
  hp.setColor(QPalette::WindowText, QColor(0, 0, 128));
  homepage_->setPalette(hp);
  QFont hf = homepage_->font();
  hf.setUnderline(true);
  homepage_->setFont(hf);
  homepage_->setCursor(Qt::PointingHandCursor);
  homepage_->setToolTip(ToQt("Start Browser and visit VireoDB"));
  // A QLabel emits no click signal, so the dialog filters the label's events itself; eventFilter
  // below turns a left-button release into HomepageClick.
  homepage_->installEventFilter(this);

  QPushButton* close = MakeButton("CloseBtn", "&Close", ModalResult::Ok);
  close->setGeometry(216, 180, 80, 24);
  close->setDefault(true);
  close->setFocus();

  // Must run last, because it writes into titleLabel_ and versionLabel_, which are created above.
  FormCreate();
}

void TAboutFrm::FormCreate() {
  const std::string title = FromQt(QApplication::applicationDisplayName());
  SetCaption("About " + title);
  titleLabel_->setText(ToQt(title));
  // Formats the constants at the top as major.minor.release, giving "Engine Version: 3.5.55".
  versionLabel_->setText(ToQt(Format("Engine Version: %d.%d.%d",
                                     {kVersionMajor, kVersionMinor, kVersionRelease})));
}

void TAboutFrm::HomepageClick() { Dialogs().ShowMessage(this, "Please open your favourite browser"); }

bool TAboutFrm::eventFilter(QObject* watched, QEvent* event) {
  // Only a left-button release on the home-page label is handled here. Returning true keeps the
  // label from seeing that event, and every other event goes on to Form's filter.
  if (watched == homepage_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    Guarded([this] { HomepageClick(); });
    return true;
  }
  return Form::eventFilter(watched, event);
}

}  // namespace vdb
