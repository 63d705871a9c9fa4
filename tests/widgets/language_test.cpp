// The interface language: no language keeps every text byte for byte;
// English turns whole messages and composed ones into English, leaving file
// names and the member's own words alone.

#include "app/board_window.h"
#include "app/language_widget.h"
#include "dialogs/option_dialog.h"

#include <QRegularExpression>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace korvant::app {
namespace {

// Kana, kanji and the full-width forms: what must not be left in English.
bool hasJapanese(const QString& text) {
    static const QRegularExpression japanese(QStringLiteral("[\\x{3000}-\\x{30FF}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    return japanese.match(text).hasMatch();
}

class LanguageTest : public ::testing::Test {
protected:
    void TearDown() override { useLanguage(""); }
};

// Messages as the board composes them: a path and a reason inside fixed pieces.
const char* const kComposed[] = {
    "ページファイル /srv/板/GROUP01.DAT を開けません（アクセスが許可されていません。open: Permission denied）。"
    "変更は無効となります。",
    "バックアップ /srv/板/GROUP01.BAK を作れません（ディスクの空きがありません。write: No space left on device）。"
    "変更は無効となります。",
    "ページファイル /srv/GROUP01.DAT に保存できませんでした（データフォルダとの接続が切れています。fsync: Stale file "
    "handle）。変更は画面に残してあり、しばらくしてからもう一度保存します。前の版はバックアップ /srv/GROUP01.BAK "
    "にあります。",
    "変更はまだ保存されていません：データフォルダ /srv/ に接続できません（フォルダが見つかりません。opendir: Not a "
    "directory）",
    "ページファイル /srv/GROUP01.DAT に保存できませんでした（読み取り専用の場所です。open: Read-only file system）。"
    "変更は保存されていません。",
    "ジャンプ先として登録します。\r\r営業部\r山田 太郎",
    "「😀」(U+1F600) はボードに保存できない文字です。",
    "設定ファイル /home/板/KORVANT.INI を読めません（設定ファイルとしては大きすぎます。read: larger than any board "
    "file (over 1 MiB); not read）。既定の設定で始めます。終了してもこのファイルには書き込みません。",
};

TEST_F(LanguageTest, WithoutALanguageEveryTextIsAsWritten) {
    ASSERT_TRUE(useLanguage(""));
    for (const char* text : kComposed)
        EXPECT_EQ(shownText(std::string(text)).toStdString(), text);
    EXPECT_EQ(shownText(std::string(kBusyMessage)).toStdString(), kBusyMessage);
}

TEST_F(LanguageTest, EnglishTranslatesWholeAndComposedMessages) {
    ASSERT_TRUE(useLanguage("en"));
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {kBusyMessage, "Someone else is editing this page. Press OK and wait about five seconds."},
        {dialogs::kIntervalMessage, "Enter a number from 3 to 30"},
        {kComposed[0], "The page file /srv/板/GROUP01.DAT cannot be opened (Access is not permitted. open: "
                       "Permission denied). The change is discarded."},
        {kComposed[5], "This becomes the jump mark:\r\r営業部\r山田 太郎"},
        {"%1 さんが在席になりました", "%1 is back"},
        {"在席", "in"},
        {"Korvant  3/5 (Thu) 09:00", "Korvant  3/5 (Thu) 09:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shownText(c.text).toStdString(), c.expected) << c.text;
    // Nothing of the fixed pieces is left; the path's and the names' own
    // Japanese stay.
    for (const char* text : kComposed) {
        QString shown = shownText(std::string(text));
        shown.remove(QStringLiteral("板")).remove(QStringLiteral("営業部")).remove(QStringLiteral("山田 太郎"));
        EXPECT_FALSE(hasJapanese(shown)) << shown.toStdString();
    }
}

TEST_F(LanguageTest, ALanguageThatDoesNotShipKeepsTheTexts) {
    EXPECT_FALSE(useLanguage("xx"));
    EXPECT_EQ(shownText(std::string(kBusyMessage)).toStdString(), kBusyMessage);
}

// Every Japanese text in the sources that compose the board's texts has its
// English: a new one without it fails here. (That every piece of a composed
// message is also found inside it, the composed cases above show.)
TEST_F(LanguageTest, EveryJapaneseTextOfTheSourcesHasItsEnglish) {
    ASSERT_TRUE(useLanguage("en"));
    const char* const files[] = {"src/app/board_window.cpp", "src/app/board_window.h", "src/dialogs/option_dialog.h",
                                 "src/app/text_guard_widget.cpp", "src/app/desktop_extras_widget.cpp",
                                 "src/app/desktop_extras_widget.h"};
    // A string literal, with the ones that follow it with only blanks
    // between (the compiler joins them).
    static const QRegularExpression literal(
        QStringLiteral("\"(?:[^\"\\\\\\n]|\\\\.)*\"(?:\\s*\"(?:[^\"\\\\\\n]|\\\\.)*\")*"));
    static const QRegularExpression seams(QStringLiteral("\"\\s*\""));
    int seen = 0;
    for (const char* file : files) {
        std::ifstream in(std::string(KORVANT_SOURCE_DIR) + "/" + file);
        ASSERT_TRUE(in) << file;
        QString source;
        for (std::string line; std::getline(in, line);) {
            const QString text = QString::fromStdString(line);
            if (!text.trimmed().startsWith(QStringLiteral("//")))
                source += text + QLatin1Char('\n');
        }
        for (auto it = literal.globalMatch(source); it.hasNext();) {
            QString value = it.next().captured(0);
            value = value.mid(1, value.size() - 2).remove(seams);
            if (!hasJapanese(value))
                continue;
            ++seen;
            // Alone, or inside a longer text as a piece of a composed message is.
            const bool alone = !hasJapanese(shownText(value));
            const bool inside = !hasJapanese(shownText(QStringLiteral("/x/") + value + QStringLiteral("/x/")));
            EXPECT_TRUE(alone || inside)
                << file << ": \"" << value.toStdString()
                << "\" has no English: add it to the list in src/app/language_widget.cpp and its translation "
                   "to resources/translations/korvant_en.ts";
        }
    }
    EXPECT_GT(seen, 20); // the scan found the messages at all
}

} // namespace
} // namespace korvant::app
