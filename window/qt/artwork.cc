#include "window/qt/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace plixo {
namespace {

// Palette entries used by the glyph.
constexpr int kNavy = 1;
constexpr int kTeal = 3;
constexpr int kGrey = 8;
constexpr int kRed = 12;
constexpr int kYellow = 14;
constexpr int kBlack = 0;
constexpr int kWhite = 15;

QColor Pal(int i) { return QColor::fromRgb(ConsolePalette()[i]); }

/// The glyph on a 32 x 32 grid: a root box, a trunk with two branches to two child boxes,
/// and an arrow from the lower child back to the upper one.
void DrawGlyph(QPainter& p, bool smooth) {
  p.setRenderHint(QPainter::Antialiasing, smooth);
  const qreal half = smooth ? 0.5 : 0.0;  // pixel centres for crisp one-pixel lines
  auto box = [&](int x, int y, int w, int h, int fill) {
    p.setPen(QPen(Pal(kBlack), 1));
    p.setBrush(Pal(fill));
    p.drawRect(QRectF(x + half, y + half, w, h));
    p.setPen(QPen(Pal(kWhite), 1));  // a highlight line, like a label inside the box
    p.drawLine(QPointF(x + 2 + half, y + 2 + half), QPointF(x + w - 3 + half, y + 2 + half));
  };
  // Trunk and branches.
  p.setPen(QPen(Pal(kGrey), 1));
  p.drawLine(QPointF(5 + half, 9 + half), QPointF(5 + half, 25 + half));
  p.drawLine(QPointF(5 + half, 14 + half), QPointF(11 + half, 14 + half));
  p.drawLine(QPointF(5 + half, 25 + half), QPointF(11 + half, 25 + half));
  box(1, 2, 10, 7, kNavy);
  box(11, 11, 10, 6, kRed);
  box(11, 22, 10, 6, kTeal);
  // The cross-reference arrow.
  p.setPen(QPen(Pal(kYellow).darker(smooth ? 150 : 100), 2, Qt::SolidLine, Qt::FlatCap,
                Qt::MiterJoin));
  if (!smooth) p.setPen(QPen(Pal(kBlack), 1));
  QPainterPath path;
  path.moveTo(22 + half, 25 + half);
  path.lineTo(28 + half, 25 + half);
  path.lineTo(28 + half, 14 + half);
  path.lineTo(25 + half, 14 + half);
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
  p.setPen(Qt::NoPen);
  p.setBrush(smooth ? Pal(kYellow).darker(150) : Pal(kBlack));
  const QPointF head[3] = {QPointF(22, 14.5 + half), QPointF(26, 10.5 + half),
                           QPointF(26, 18.5 + half)};
  p.drawPolygon(head, 3);
}

/// Maps every opaque pixel to the nearest palette colour and every other to transparent.
QImage Quantize(const QImage& argb) {
  QImage out = argb.convertToFormat(QImage::Format_ARGB32);
  const QVector<QRgb>& pal = ConsolePalette();
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      if (qAlpha(line[x]) < 128) {
        line[x] = qRgba(0, 0, 0, 0);
        continue;
      }
      int best = 0;
      int bestDistance = 1 << 30;
      for (int i = 0; i < pal.size(); ++i) {
        const int dr = qRed(line[x]) - qRed(pal[i]);
        const int dg = qGreen(line[x]) - qGreen(pal[i]);
        const int db = qBlue(line[x]) - qBlue(pal[i]);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
          bestDistance = d;
          best = i;
        }
      }
      line[x] = pal[best];
    }
  }
  return out;
}

}  // namespace

const QVector<QRgb>& ConsolePalette() {
  static const QVector<QRgb> palette{
      0xFF000000, 0xFF000080, 0xFF008000, 0xFF008080, 0xFF800000, 0xFF800080,
      0xFF808000, 0xFFC0C0C0, 0xFF808080, 0xFF0000FF, 0xFF00FF00, 0xFF00FFFF,
      0xFFFF0000, 0xFFFF00FF, 0xFFFFFF00, 0xFFFFFFFF};
  return palette;
}

QImage ZarnoLogo() {
  QImage image(51, 47, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, 47);
  sky.setColorAt(0, QColor(0xF4, 0xF7, 0xFB));
  sky.setColorAt(1, QColor(0xC9, 0xD6, 0xE6));
  p.fillRect(image.rect(), sky);
  p.translate(4.5, 3.5);
  p.scale(1.32, 1.25);
  DrawGlyph(p, true);
  p.end();
  return image.convertToFormat(QImage::Format_RGB888);
}

QImage WindowIconImage() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  DrawGlyph(p, false);
  p.end();
  return Quantize(image);
}

QIcon WindowIcon() {
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(WindowIconImage()));
  icon.addPixmap(QPixmap::fromImage(MenuFaceImage()));
  return icon;
}

QImage MenuFaceImage() {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  auto pen = [&](int colour) { p.setPen(Pal(colour)); };
  // Trunk and branches.
  pen(kGrey);
  p.drawLine(2, 5, 2, 12);
  p.drawLine(2, 7, 5, 7);
  p.drawLine(2, 12, 5, 12);
  // Boxes: root, upper and lower child.
  auto box = [&](int x, int y, int w, int h, int fill) {
    p.fillRect(x, y, w, h, Pal(kBlack));
    p.fillRect(x + 1, y + 1, w - 2, h - 2, Pal(fill));
  };
  box(0, 1, 6, 4, kNavy);
  box(5, 5, 6, 4, kRed);
  box(5, 10, 6, 4, kTeal);
  // Arrow from the lower child back to the upper one.
  pen(kBlack);
  p.drawLine(11, 12, 14, 12);
  p.drawLine(14, 12, 14, 7);
  p.drawLine(12, 7, 14, 7);
  p.drawPoint(12, 6);
  p.drawPoint(12, 8);
  p.end();
  return Quantize(image);
}

}  // namespace plixo
