#pragma once

#include <QColor>
#include <QImage>

// The "Scaffolding" desktop picture: a glossy slate-to-navy tile with a blue
// glow along its bottom edge, carrying a white line drawing of a scaffold.
// Everything is laid out on a 128-unit square and scaled to the asked size.
namespace ScaffoldingArt {

inline const QColor kOrangeMargin{251, 188, 114};
inline const QColor kWhiteMargin{255, 255, 255};

enum class Tint { Colour, Grey };

// The tile and the drawing alone, on a transparent ground.
QImage tile(int size, Tint tint = Tint::Colour);

// The tile laid on a flat margin colour, without alpha.
QImage picture(int size, const QColor &margin, Tint tint = Tint::Colour);

} // namespace ScaffoldingArt
