#pragma once
// Our own pictures, drawn at start-up: the Start and Stop images, the receiver icons on the black
// indicator squares, and the window icon.

#include <QIcon>
#include <QList>
#include <QPixmap>

namespace Icons {

inline constexpr int kImageSize = 32;
// Indices into ButtonImages().
inline constexpr int kStop = 0;
inline constexpr int kStopGreyed = 1;
inline constexpr int kStart = 2;
inline constexpr int kStartGreyed = 3;

// Four 32 x 32 images, in the order of the indices above.
QList<QPixmap> ButtonImages();
// The image at aIndex, with aGreyedIndex for the disabled look.
QIcon ButtonIcon(const QList<QPixmap>& aImages, int aIndex, int aGreyedIndex);

// 32 x 32, light on black.
QPixmap GPSIcon();
QPixmap AISIcon();

QIcon WindowIcon();

}  // namespace Icons
