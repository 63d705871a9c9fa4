#pragma once
// The screen saver text link: the marquee text lives in Control.INI in the
// settings directory, section "Screen Saver.Marquee", key "Text".

#include <filesystem>
#include <string>
#include <string_view>

namespace korvant::board {

// ScreenSaverLeft + FirstLine(whereabouts) + ScreenSaverRight.
std::string marqueeText(std::string_view left, std::string_view whereabouts, std::string_view right);
// `windowsDir` ends with a separator; the result is not reported (a failure is silent).
void writeMarquee(const std::string& windowsDir, std::string_view text);

} // namespace korvant::board
