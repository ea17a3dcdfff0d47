/*
 * Finds a usable font for a face name the system may lack. FontFor takes the family from
 * AvailableFace, which sorts a missing name by LooksMonospaced and tries substitutes of that kind.
 * AverageCharWidth measures whatever font it is given.
 */
#include "window/qt/font_fallback.h"

#include <cmath>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

namespace plixo {

bool LooksMonospaced(const QString& face) {
  // Searched for inside the lower-case name, so entries must be lower case; "DejaVu Sans Mono"
  // matches "mono".
  static const QStringList kinds{"fixedsys", "terminal", "courier", "consolas",
                                 "lucida console", "mono", "typewriter", "fixed"};
  const QString f = face.toLower();
  for (const QString& kind : kinds) {
    if (f.contains(kind)) return true;
  }
  return false;
}

QString AvailableFace(const QString& face) {
  if (!face.isEmpty() && QFontDatabase::hasFamily(face)) return face;
  const bool mono = LooksMonospaced(face);
  static const QStringList monoFaces{"Liberation Mono", "DejaVu Sans Mono", "Noto Sans Mono",
                                     "Courier New"};
  static const QStringList sansFaces{"Liberation Sans", "DejaVu Sans", "Noto Sans", "Arial"};
  for (const QString& candidate : mono ? monoFaces : sansFaces) {
    if (QFontDatabase::hasFamily(candidate)) return candidate;
  }
  return QFontDatabase::systemFont(mono ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont)
      .family();
}

int AverageCharWidth(const QFont& font) {
  // Weights per thousand of 'a' to 'z', then the blank.
  static constexpr int kWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3,  6,  35, 20, 56,
                                       56, 17, 4,  49, 56,  71, 31, 10, 18, 3,  18, 2,  166};
  const QFontMetricsF metrics(font);
  double sum = 0;
  for (int i = 0; i < 27; ++i) {
    const QChar c = i < 26 ? QChar(u'a' + i) : QChar(u' ');
    sum += kWeights[i] * metrics.horizontalAdvance(c);
  }
  // The weights add up to 1000: if each advance is 8, the sum is 8000 and the result 8.
  return static_cast<int>(std::lround(sum / 1000));
}

QFont FontFor(const QString& face, double points, bool bold) {
  QFont font(AvailableFace(face));
  // Judged by the requested name, not by the substitute.
  font.setStyleHint(LooksMonospaced(face) ? QFont::Monospace : QFont::SansSerif);
  // Zero or a negative size keeps QFont's default.
  if (points > 0) font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

}  // namespace plixo
