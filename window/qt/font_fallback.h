#pragma once
// Faces named by the Windows-era settings ("Fixedsys", "MS Sans Serif", "Arial") on a
// system that may lack them.

#include <QFont>
#include <QString>

namespace plixo {

/// True for a face that is known to be monospaced by its name (Fixedsys, Terminal,
/// Courier..., Consolas, Lucida Console, any "Mono" or "Typewriter" face).
bool LooksMonospaced(const QString& face);

/// `face` when the system has it; otherwise an installed face of the same kind: a
/// monospaced one for a monospaced name, else a sans-serif one.
QString AvailableFace(const QString& face);

/// The average character width of `font` in whole pixels, as the classic definition has
/// it: the widths of the lower-case letters and the blank weighted by their frequency in
/// English text. Faces that share their glyph widths (a face and its metric-compatible
/// stand-in) share this value, which the font's own table may not give.
int AverageCharWidth(const QFont& font);

/// A font of `face` (or its stand-in) at `points`.
QFont FontFor(const QString& face, double points, bool bold = false);

}  // namespace plixo
