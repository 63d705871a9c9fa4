#include "board/marquee.h"

#include "board/page.h"
#include "platform/profile.h"

namespace korvant::board {

std::string marqueeText(std::string_view left, std::string_view whereabouts, std::string_view right) {
    std::string text(left);
    text += FirstLine(whereabouts);
    text += right;
    return text;
}

void writeMarquee(const std::string& windowsDir, std::string_view text) {
    // The screen saver shows whatever is there; a failed write only leaves the old text.
    (void)platform::WritePrivateProfileString("Screen Saver.Marquee", "Text", text,
                                              windowsDir + "Control.INI");
}

} // namespace korvant::board
