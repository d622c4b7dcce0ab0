// What the end-to-end tests look for in screenshots of their private desktop.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <filesystem>
#include <string>

namespace velvo::testing {

// A plain desktop colour (XSessionOptions::rootColor) that the pet stands out against.
inline const QColor plainDesktopColor(0x3a, 0x7b, 0xd5);

// Whether the pixel is the plain desktop colour, give or take 2 per channel.
bool isPlainDesktop(const QImage& image, int x, int y);
// Pixels of the area that are not the plain desktop colour.
int pixelsOtherThanDesktop(const QImage& image, const QRect& area);

// Where a test leaves a screenshot for a person to look at: <build>/test-artifacts/<name>.
std::filesystem::path artifactPath(const std::string& name);

} // namespace velvo::testing
