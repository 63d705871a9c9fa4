// Characters code page 932 has no code for are refused where they are put
// into a box: typed, composed, pasted. What the program sets stays.

#include "app/text_guard_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using korvant::app::TextGuard;

// One box of either kind behind the same few operations.
struct Box {
    std::function<QWidget*()> widget;
    std::function<QString()> text;
    std::function<void(const QString&)> setByProgram;
};

Box plainBox(QPlainTextEdit* box) {
    return {[box] { return box; }, [box] { return box->toPlainText(); },
            [box](const QString& t) {
                const QSignalBlocker blocker(box);
                box->setPlainText(t);
            }};
}
Box lineBox(QLineEdit* line) {
    return {[line] { return line; }, [line] { return line->text(); }, [line](const QString& t) { line->setText(t); }};
}

// Key presses that carry the characters, as a keyboard layout would send them.
void type(QWidget* box, const QString& text) {
    for (const char32_t cp : text.toUcs4()) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&cp, 1));
        QApplication::sendEvent(box, &press);
    }
}

void commit(QWidget* box, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(box, &event);
}

TEST(TextGuard, RefusesWhatCodePage932CannotHold) {
    struct Case {
        const char* what;
        std::function<void(QWidget*)> put;
        QString shown;
        QString hint; // empty: nothing refused
    };
    const std::vector<Case> cases{
        {"typed", [](QWidget* b) { type(b, QStringLiteral("Café")); }, QStringLiteral("Caf"),
         QStringLiteral("「é」(U+00E9)")},
        {"pasted",
         [](QWidget* b) {
             QApplication::clipboard()->setText(QStringLiteral("Café〜𠮷①"));
             QTest::keyClick(b, Qt::Key_V, Qt::ControlModifier);
         },
         QStringLiteral("Caf〜①"), QStringLiteral("「é」(U+00E9)「𠮷」(U+20BB7)")},
        {"committed by an input method", [](QWidget* b) { commit(b, QStringLiteral("𠮷野家 😀")); },
         QStringLiteral("野家 "), QStringLiteral("「𠮷」(U+20BB7)「😀」(U+1F600)")},
        {"typed, all of it in code page 932", [](QWidget* b) { type(b, QStringLiteral("会議室 15:00")); },
         QStringLiteral("会議室 15:00"), QString()},
    };
    for (const bool plain : {true, false}) {
        for (const Case& c : cases) {
            QWidget window;
            QPlainTextEdit* edit = plain ? new QPlainTextEdit(&window) : nullptr;
            QLineEdit* line = plain ? nullptr : new QLineEdit(&window);
            const Box box = plain ? plainBox(edit) : lineBox(line);
            TextGuard* guard = plain ? TextGuard::attach(edit) : TextGuard::attach(line);
            QSignalSpy refused(guard, &TextGuard::refused);
            window.show();
            box.widget()->setFocus();
            const std::string what = std::string(plain ? "box, " : "line, ") + c.what;

            c.put(box.widget());
            QApplication::processEvents();
            EXPECT_EQ(box.text(), c.shown) << what;
            if (c.hint.isEmpty()) {
                EXPECT_EQ(refused.count(), 0) << what;
                continue;
            }
            ASSERT_EQ(refused.count(), 1) << what;
            EXPECT_TRUE(guard->lastHint().startsWith(c.hint)) << what << ": " << guard->lastHint().toStdString();

            // Typing goes on where it was.
            QTest::keyClicks(box.widget(), QStringLiteral("!"));
            EXPECT_EQ(box.text(), c.shown + QStringLiteral("!")) << what;
        }
    }
}

// A text the program sets (one from the files) is not looked at, even where a
// character of it has no code (an undecodable byte).
TEST(TextGuard, ProgramSetTextsStay) {
    QWidget window;
    auto* edit = new QPlainTextEdit(&window);
    auto* line = new QLineEdit(&window);
    const QString fromFile = QStringLiteral("本社\uFFFD");
    for (const Box& box : {plainBox(edit), lineBox(line)}) {
        QSignalSpy refused(box.widget() == edit ? TextGuard::attach(edit) : TextGuard::attach(line),
                           &TextGuard::refused);
        box.setByProgram(fromFile);
        QApplication::processEvents();
        EXPECT_EQ(box.text(), fromFile);
        EXPECT_EQ(refused.count(), 0);
    }
}

} // namespace
