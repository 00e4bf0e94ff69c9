// Draws the settings program's artwork: the About picture (bitmap 210, 333 x 291 pixels, 24 bits
// per pixel) and the program icon (128). Run by hand when the artwork changes:
//   QT_QPA_PLATFORM=offscreen build/bin/settings_make_artwork settings_app/resources
// The files it writes are kept in the source tree and embedded byte for byte.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// A telephone glyph in white on whatever is behind it, centred in `box`.
void DrawPhone(QPainter& painter, const QRectF& box, double pixelSize) {
  QFont font("DejaVu Sans");
  font.setPixelSize(static_cast<int>(pixelSize));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(box, Qt::AlignCenter, QString(QChar(0x260E)));
}

QImage AboutPicture() {
  QImage image(333, 291, QImage::Format_RGB888);
  image.fill(QColor(250, 251, 253));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  // Upper band: the product's colours.
  QLinearGradient band(0, 0, 333, 170);
  band.setColorAt(0.0, QColor(18, 52, 112));
  band.setColorAt(1.0, QColor(22, 128, 160));
  QPainterPath wave;
  wave.moveTo(0, 0);
  wave.lineTo(333, 0);
  wave.lineTo(333, 150);
  wave.cubicTo(250, 195, 110, 140, 0, 180);
  wave.closeSubpath();
  painter.fillPath(wave, band);

  // Round badge with the phone.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 40));
  painter.drawEllipse(QRectF(24, 28, 92, 92));
  painter.setBrush(QColor(255, 255, 255, 60));
  painter.drawEllipse(QRectF(34, 38, 72, 72));
  DrawPhone(painter, QRectF(34, 36, 72, 72), 50);

  QFont title("Liberation Sans");
  title.setPixelSize(34);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QPointF(130, 78), "Dialora");
  QFont subtitle("Liberation Sans");
  subtitle.setPixelSize(16);
  painter.setFont(subtitle);
  painter.setPen(QColor(220, 236, 246));
  painter.drawText(QPointF(132, 102), "Browser Module");
  QFont small("Liberation Sans");
  small.setPixelSize(12);
  painter.setFont(small);
  painter.drawText(QPointF(132, 122), "Click a number on a page to call it");

  // Lower area: the version line (the program draws the number at 180, 220).
  painter.setPen(QColor(120, 128, 140));
  QFont label("Liberation Sans");
  label.setPixelSize(13);
  painter.setFont(label);
  painter.drawText(QRectF(60, 220, 112, 18), Qt::AlignRight | Qt::AlignTop, "Version");
  // The footer stays above the bottom 30 pixels, where the dialog's OK button may lie.
  painter.setPen(QPen(QColor(210, 216, 224), 1));
  painter.drawLine(QPointF(24, 243), QPointF(309, 243));
  painter.setPen(QColor(140, 148, 160));
  small.setPixelSize(11);
  painter.setFont(small);
  painter.drawText(QRectF(0, 246, 333, 14), Qt::AlignHCenter | Qt::AlignTop,
                   "Kovra \u00B7 Dialora Browser Module");
  painter.end();
  return image;
}

QImage ProgramIcon() {
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 64, 64);
  fill.setColorAt(0.0, QColor(18, 52, 112));
  fill.setColorAt(1.0, QColor(22, 128, 160));
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  DrawPhone(painter, QRectF(2, 0, 60, 62), 44);
  painter.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: settings_make_artwork RESOURCE_FOLDER\n");
    return 2;
  }
  QString folder = QString::fromLocal8Bit(argv[1]);
  bool ok = AboutPicture().save(folder + "/210_about.bmp", "BMP") &&
            ProgramIcon().save(folder + "/128_icon.png", "PNG");
  if (!ok) std::fprintf(stderr, "settings_make_artwork: cannot write into %s\n", argv[1]);
  return ok ? 0 : 1;
}
