#include "app/language_widget.h"

#include "app/board_window.h"
#include "dialogs/option_dialog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>
#include <algorithm>
#include <memory>

namespace korvant::app {

namespace {

constexpr const char* kContext = "Message";

// The board's texts that are not English and may stand inside a longer
// text: messages, and the fixed pieces of composed ones. A new composed
// message needs its pieces here; every text needs its translation in
// resources/translations/. Texts always shown alone (the tray menu, the
// words in and out) are looked up whole and need no entry here.
const char* const kTexts[] = {
    // whole messages
    kBusyMessage,
    kListChangedMessage,
    kListBusyMessage,
    kClickWhereaboutsMessage,
    kJumpConfirmHead,
    kBeingEditedStatus,
    dialogs::kPastHoursMessage,
    dialogs::kIntervalMessage,
    // why a file operation failed
    QT_TRANSLATE_NOOP("Message", "ファイルまたはフォルダが見つかりません"),
    QT_TRANSLATE_NOOP("Message", "フォルダが見つかりません"),
    QT_TRANSLATE_NOOP("Message", "アクセスが許可されていません"),
    QT_TRANSLATE_NOOP("Message", "読み取り専用の場所です"),
    QT_TRANSLATE_NOOP("Message", "ディスクの空きがありません"),
    QT_TRANSLATE_NOOP("Message", "読み書きの途中でエラーが起きました"),
    QT_TRANSLATE_NOOP("Message", "シンボリックリンクは開きません"),
    QT_TRANSLATE_NOOP("Message", "ページファイルが空か途中で切れています（保存が中断されました）。korvant-board restore "
                                 "でバックアップから戻して下さい"),
    QT_TRANSLATE_NOOP("Message", "ページファイルとしては大きすぎます"),
    QT_TRANSLATE_NOOP("Message", "ハードリンクのあるファイルには書き込みません"),
    QT_TRANSLATE_NOOP("Message", "ファイルではなくフォルダです"),
    QT_TRANSLATE_NOOP("Message", "他のプログラムが使用中です"),
    QT_TRANSLATE_NOOP("Message", "データフォルダとの接続が切れています"),
    QT_TRANSLATE_NOOP("Message", "データフォルダが応答しません"),
    QT_TRANSLATE_NOOP("Message", "設定ファイルとしては大きすぎます"),
    QT_TRANSLATE_NOOP("Message", "通常のファイルではありません"),
    // pieces of composed messages
    QT_TRANSLATE_NOOP("Message", "バックアップ "),
    QT_TRANSLATE_NOOP("Message", " を作れません（"),
    QT_TRANSLATE_NOOP("Message", "）。変更は無効となります。"),
    QT_TRANSLATE_NOOP("Message", "ページファイル "),
    QT_TRANSLATE_NOOP("Message", " を開けません（"),
    QT_TRANSLATE_NOOP("Message", "データフォルダ "),
    QT_TRANSLATE_NOOP("Message", " に接続できません（"),
    QT_TRANSLATE_NOOP("Message", " に保存できませんでした（"),
    QT_TRANSLATE_NOOP("Message", "）。変更は画面に残してあり、しばらくしてからもう一度保存します。"),
    QT_TRANSLATE_NOOP("Message", "前の版はバックアップ "),
    QT_TRANSLATE_NOOP("Message", " にあります。"),
    QT_TRANSLATE_NOOP("Message", "変更はまだ保存されていません："),
    QT_TRANSLATE_NOOP("Message", "）。変更は保存されていません。"),
    QT_TRANSLATE_NOOP("Message", " はボードに保存できない文字です。"),
    QT_TRANSLATE_NOOP("Message", "設定ファイル "),
    QT_TRANSLATE_NOOP("Message", " を読めません（"),
    QT_TRANSLATE_NOOP("Message", "）。既定の設定で始めます。終了してもこのファイルには書き込みません。"),
    QT_TRANSLATE_NOOP("Message", "「"),
    QT_TRANSLATE_NOOP("Message", "」"),
    QT_TRANSLATE_NOOP("Message", "）"),
    QT_TRANSLATE_NOOP("Message", "。"),
};

struct Language {
    QTranslator board;
    QTranslator qt;
    bool qtLoaded = false;
    QStringList pieces; // kTexts, the longest first
};
std::unique_ptr<Language> current;

} // namespace

bool useLanguage(const std::string& language) {
    if (current) {
        QCoreApplication::removeTranslator(&current->board);
        if (current->qtLoaded)
            QCoreApplication::removeTranslator(&current->qt);
        current.reset();
    }
    if (language.empty())
        return true;
    auto chosen = std::make_unique<Language>();
    const QString name = QString::fromStdString(language);
    if (!chosen->board.load(QStringLiteral(":/i18n/korvant_") + name))
        return false;
    QCoreApplication::installTranslator(&chosen->board);
    // Qt's own texts (the buttons of its dialogs, the edit menu of a box);
    // English is Qt's own language and has no file.
    chosen->qtLoaded =
        chosen->qt.load(QStringLiteral("qtbase_") + name, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (chosen->qtLoaded)
        QCoreApplication::installTranslator(&chosen->qt);
    for (const char* text : kTexts)
        chosen->pieces.append(QString::fromUtf8(text));
    std::stable_sort(chosen->pieces.begin(), chosen->pieces.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    current = std::move(chosen);
    return true;
}

QString shownText(const QString& text) {
    if (!current)
        return text;
    const QByteArray source = text.toUtf8();
    const QString whole = QCoreApplication::translate(kContext, source.constData());
    if (whole != text)
        return whole;
    QString shown = text;
    for (const QString& piece : current->pieces)
        if (shown.contains(piece))
            shown.replace(piece, QCoreApplication::translate(kContext, piece.toUtf8().constData()));
    // A sentence's last full stop becomes ". ": no blank is left at the end.
    while (shown.endsWith(QLatin1Char(' ')) && !text.endsWith(QLatin1Char(' ')))
        shown.chop(1);
    return shown;
}

QString shownText(const std::string& text) {
    return shownText(QString::fromStdString(text));
}

} // namespace korvant::app
