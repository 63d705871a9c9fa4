#pragma once
// Stand-ins for the user around a board window driven without a screen:
// message boxes that answer OK (and are counted), dialogs that never open.

#include "app/board_window.h"

#include <string>

namespace korvant::bench {

class QuietPrompter final : public app::Prompter {
public:
    void message(const std::string&) override { ++shown; }
    bool confirm(const std::string&) override {
        ++shown;
        return true;
    }
    int shown = 0;
};

class NoDialogs final : public app::DialogHost {
public:
    void openZoomEditor(app::BoardWindow&) override {}
    void openListEditor(app::BoardWindow&) override {}
    void openOptions(app::BoardWindow&) override {}
};

} // namespace korvant::bench
