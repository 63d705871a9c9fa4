#pragma once
// Keeps out of a text box what the board's files cannot hold: a character
// without a code in code page 932, typed, composed, pasted or dropped, is
// taken out again at once, and a short hint next to the box names it. What
// is on screen is then what will be saved. Texts the program sets (those
// from the files) are left as they are: a box's program-set texts are set
// with its signals blocked, and a line's never count as edits.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextCursor>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace korvant::app {

// The characters of `text` that code page 932 cannot hold, each once, in
// order; empty when it can hold them all.
QString charactersWithoutCode(const QString& text);
// "「é」は…" naming them, for the hint.
QString refusedCharactersHint(const QString& characters);

class TextGuard final : public QObject {
    Q_OBJECT

public:
    // The guard lives as long as the box.
    static TextGuard* attach(QPlainTextEdit* box);
    static TextGuard* attach(QLineEdit* line);

    const QString& lastHint() const { return lastHint_; }

signals:
    // After the characters were taken out.
    void refused(const QString& hint);

private:
    explicit TextGuard(QWidget* box);
    void checkInserted(int position, int added);
    void checkEdited(const QString& text);
    void refuse(const QString& characters);

    QPointer<QPlainTextEdit> box_;
    std::vector<QTextCursor> pending_; // spans put into the box that hold characters to take out
    QPointer<QLineEdit> line_;
    QString lineBefore_, lineNow_; // the line's last two texts
    QString lastHint_;
};

} // namespace korvant::app
