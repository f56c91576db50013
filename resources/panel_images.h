// The front panel's images, drawn by code: one row per image base name with
// its size, whether it has language variants ("", "en_", "ru_", "vn_"
// prefixes) and the caption each variant carries. draw_panel_images renders
// every name that panel.qrc lists.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace panel_images {

// Index of a variant prefix: 0 none (Chinese), 1 "en_", 2 "ru_", 3 "vn_".
constexpr int kVariants = 4;
extern const char* const kPrefixes[kVariants];

// A caption drawn into an image (the entries of the main and settings menus)
// is recorded in the image's text fields (PNG text chunks, QImage::text()),
// so that a check can measure it as it is drawn: its text, its font family,
// its size in pixels, and the rectangle it is centred in, as
// "x,y,width,height" in the image's pixels.
constexpr char kCaptionKey[] = "Caption";
constexpr char kCaptionFontKey[] = "CaptionFont";
constexpr char kCaptionPixelsKey[] = "CaptionPixels";
constexpr char kCaptionRoomKey[] = "CaptionRoom";

// Renders the file name (without folder and ".png", e.g. "en_option") into
// `out`; false when no row draws that name.
bool render(const QString& fileBase, QImage* out);

}  // namespace panel_images
