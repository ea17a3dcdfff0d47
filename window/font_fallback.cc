/*
 * Turns a requested face name into a font this system has: the name is kept if installed,
 * otherwise it is classed as fixed-pitch or not and a list for that class is tried before the
 * system's own font.
 */
#include "window/font_fallback.h"

#include <QFontDatabase>
#include <QStringList>

namespace plixo {

bool LooksMonospaced(const QString& face) {
  static const QStringList kinds{"fixedsys", "terminal", "courier", "consolas",
                                 "lucida console", "mono", "typewriter", "fixed"};
  // Lower-casing lets "Courier New" match "courier"; a match anywhere in the name counts.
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
  // The first installed candidate wins, so list order is preference.
  for (const QString& candidate : mono ? monoFaces : sansFaces) {
    if (QFontDatabase::hasFamily(candidate)) return candidate;
  }
  return QFontDatabase::systemFont(mono ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont)
      .family();
}

QFont FontFor(const QString& face, double points, bool bold) {
  QFont font(AvailableFace(face));
  // The hint follows the requested name, not its replacement.
  font.setStyleHint(LooksMonospaced(face) ? QFont::Monospace : QFont::SansSerif);
  if (points > 0) font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

}  // namespace plixo
