#include "app/text_guard_widget.h"

#include "app/language_widget.h"
#include "platform/cp932.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

namespace korvant::app {

namespace {

constexpr int kHintMilliseconds = 4000;
constexpr int kMostNamed = 4; // characters named in one hint

bool hasCode(char32_t cp) {
    // Line and paragraph breaks are the widgets' own; they are stored as CR LF.
    if (cp == 0x2028 || cp == 0x2029 || cp == '\n') {
        return true;
    }
    const QString one = QString::fromUcs4(&cp, 1);
    return platform::Cp932::instance().encode(one.toStdString()).complete;
}

// The characters of `text` without a code, with what is left.
struct Split {
    QString kept;
    QString refused; // each once
};
Split split(const QString& text) {
    Split out;
    for (const char32_t cp : text.toUcs4()) {
        const QString one = QString::fromUcs4(&cp, 1);
        if (hasCode(cp)) {
            out.kept += one;
        } else if (!out.refused.contains(one)) {
            out.refused += one;
        }
    }
    return out;
}

} // namespace

QString charactersWithoutCode(const QString& text) {
    return split(text).refused;
}

QString refusedCharactersHint(const QString& characters) {
    QString named;
    int count = 0;
    for (const char32_t cp : characters.toUcs4()) {
        if (++count > kMostNamed) {
            named += QStringLiteral("…");
            break;
        }
        named += QStringLiteral("「%1」(U+%2)")
                     .arg(QString::fromUcs4(&cp, 1),
                          QString::number(static_cast<uint>(cp), 16).rightJustified(4, QLatin1Char('0')).toUpper());
    }
    return shownText(named + QStringLiteral(" はボードに保存できない文字です。"));
}

TextGuard::TextGuard(QWidget* box) : QObject(box) {}

TextGuard* TextGuard::attach(QPlainTextEdit* box) {
    auto* guard = new TextGuard(box);
    guard->box_ = box;
    connect(box->document(), &QTextDocument::contentsChange, guard,
            [guard](int position, int /*removed*/, int added) {
                if (added > 0 && guard->box_ && !guard->box_->signalsBlocked()) {
                    guard->checkInserted(position, added);
                }
            });
    return guard;
}

TextGuard* TextGuard::attach(QLineEdit* line) {
    auto* guard = new TextGuard(line);
    guard->line_ = line;
    guard->lineNow_ = line->text();
    connect(line, &QLineEdit::textChanged, guard, [guard](const QString& text) {
        guard->lineBefore_ = std::exchange(guard->lineNow_, text);
    });
    connect(line, &QLineEdit::textEdited, guard, [guard](const QString& text) { guard->checkEdited(text); });
    return guard;
}

// The document is not changed from inside its own change signal: the
// characters are taken out on the next turn of the event loop, before
// anything is painted or saved (saves wait a second). A cursor over what was
// put in follows whatever is typed meanwhile, as the member's caret does.
void TextGuard::checkInserted(int position, int added) {
    QTextCursor inserted(box_->document());
    inserted.setPosition(position);
    inserted.setPosition(std::min(position + added, box_->document()->characterCount() - 1),
                         QTextCursor::KeepAnchor);
    if (charactersWithoutCode(inserted.selectedText()).isEmpty()) {
        return;
    }
    pending_.push_back(inserted);
    if (pending_.size() > 1) {
        return; // the take-out is on its way
    }
    QTimer::singleShot(0, this, [this] {
        QString refused;
        for (QTextCursor& span : std::exchange(pending_, {})) {
            const Split parts = split(span.selectedText());
            if (!box_ || parts.refused.isEmpty()) {
                continue;
            }
            span.insertText(parts.kept);
            for (const char32_t cp : parts.refused.toUcs4()) {
                const QString one = QString::fromUcs4(&cp, 1);
                if (!refused.contains(one)) {
                    refused += one;
                }
            }
        }
        if (!refused.isEmpty()) {
            refuse(refused);
        }
    });
}

void TextGuard::checkEdited(const QString& text) {
    // What the edit put in: the new text less what it shares with the old at
    // both ends.
    const QString& old = lineBefore_;
    int head = 0;
    while (head < old.size() && head < text.size() && old[head] == text[head]) {
        ++head;
    }
    int tail = 0;
    while (tail < old.size() - head && tail < text.size() - head &&
           old[old.size() - 1 - tail] == text[text.size() - 1 - tail]) {
        ++tail;
    }
    const QString inserted = text.mid(head, text.size() - head - tail);
    const Split parts = split(inserted);
    if (parts.refused.isEmpty()) {
        return;
    }
    const QString fixed = text.left(head) + parts.kept + text.right(tail);
    QTimer::singleShot(0, this, [this, fixed, caret = head + static_cast<int>(parts.kept.size()),
                                 refused = parts.refused] {
        if (!line_) {
            return;
        }
        line_->setText(fixed);
        line_->setCursorPosition(caret);
        // Told as the edit it stands for, so whoever follows the line's edits
        // has the text it shows.
        emit line_->textEdited(fixed);
        refuse(refused);
    });
}

void TextGuard::refuse(const QString& characters) {
    lastHint_ = refusedCharactersHint(characters);
    QWidget* box = box_ ? static_cast<QWidget*>(box_.data()) : static_cast<QWidget*>(line_.data());
    if (box != nullptr && box->isVisible()) {
        const QRect caret =
            box_ ? box_->cursorRect().translated(box_->viewport()->pos()) : QRect(QPoint(0, 0), box->size());
        QToolTip::showText(box->mapToGlobal(caret.bottomLeft()), lastHint_, box, QRect(), kHintMilliseconds);
    }
    emit refused(lastHint_);
}

} // namespace korvant::app
