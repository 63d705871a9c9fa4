#pragma once
// Every setting of KORVANT.INI, held for the whole run. Read at start-up,
// written back at exit; the dialogs read and change the fields directly, so
// a change takes effect at once.

#include "platform/profile_values.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvant::app {

struct BoardSettings {
    // [Save]
    std::int16_t GroupIndex = 1;
    std::int16_t SelectorLevel = 1;
    float WindowTop = 0;
    float WindowLeft = 0;
    float WindowHeight = 6735;
    float WindowWidth = 8730;
    float WzoomTop = 240;
    float WzoomLeft = 3600;
    float WzoomHeight = 6165;
    float WzoomWidth = 5235;
    float WzoomState = 0;
    // [Refresh]
    std::int16_t Interval = 5;
    std::int16_t RefreshWhenIcon = 0;
    // [Option]
    std::int16_t AutoClear = 0;
    std::int16_t Groups = 20;
    // [Jump] Group / Whereabouts
    std::int16_t JumpGroup = 1;
    std::int16_t JumpRow = 0;
    // [Option]
    std::int16_t LinkScreenSaver = 0;
    std::string ScreenSaverLeft;
    std::string ScreenSaverRight;
    std::int16_t Insert = 0;
    std::int16_t Direct = 0;
    std::int16_t PastHours = 0;
    // Additions of this board, read at start-up only (never written back).
    std::int16_t ReturnOverdue = 1; // a passed return time of a member out shows in red
    std::int16_t FollowSession = 0; // the jump-mark row follows the screen lock and the session
    std::int16_t FollowSessionHours = 8; // ... but leaves a row set out by hand for this long
    std::int16_t TrayIcon = 1;           // an icon in the desktop's tray, where there is one
    std::int16_t NotifyWhenBack = 1;     // the name cell's menu offers a notice when the member is back
    // The data directory actually used, always ending with '/'. In the file
    // the key may be empty (the program's directory) and may use '\'.
    std::string DataDir;
};

// The value forms of KORVANT.INI, shared with korvant-board.
using platform::normaliseDirectory;
using platform::SettingsFiles;
using platform::readProfileInt16;
using platform::readProfileText;
using platform::writeProfileInt;

// Start-up's reads, each group in the order start-up reads them, with the
// range checks applied (Interval 3..30 else 5, RefreshWhenIcon and AutoClear
// 0/1 else 0, Groups 1..20 else 20). DataDir is not touched here.
void readSaveSettings(BoardSettings& s, const SettingsFiles& settings);  // GroupIndex .. WindowWidth
void readZoomSettings(BoardSettings& s, const SettingsFiles& settings);  // Wzoom*
void readOtherSettings(BoardSettings& s, const SettingsFiles& settings); // Interval .. PastHours

// Exit's writes after GroupIndex has been taken from the Group list: GroupIndex,
// SelectorLevel, the nine window keys unless minimised, the two Jump keys when
// JumpRow is not 0, then LinkScreenSaver .. Groups. ScreenSaverLeft/Right and
// DataDir are never written here. Only the member's file is written; a key
// it lacks whose value a system-wide file gives is left to that file.
void writeExitSettings(const BoardSettings& s, bool minimised, const SettingsFiles& settings);
// The two Jump keys, as on registering a jump mark.
void writeJumpMark(const BoardSettings& s, const std::filesystem::path& settingsFile);

} // namespace korvant::app
