/*
 * Builds the fixed test data the benchmarks run on and the small tools around it: scratch
 * directories, raw file access, clock waits and a median. Constant Japanese text tables feed
 * fullPage and fullGroupTable, whose results writeBoardFiles formats and stores in a data
 * directory; writeSettings then points a settings directory at it. Nothing here is random, so
 * equal arguments give equal page texts. The data directory has to exist before writeBoardFiles is
 * called, while writeSettings creates its own directory.
 */
#include "bench_data.h"

#include "board/page_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/profile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korvant::bench {

namespace {

// The row tables hold ten entries and are indexed directly by row number, so board::kRows must not
// exceed ten.
constexpr std::array<const char*, 10> kNames = {
    "山田　太郎", "佐藤　花子", "鈴木　一郎",   "高橋　美咲", "田中　健司",
    "伊藤　由美", "渡辺　誠",   "中村　さくら", "小林　浩之", "加藤　恵理子",
};

// Line breaks are CR LF inside the text; code that shows these texts elsewhere has to convert them
// if it wants a bare LF.
constexpr std::array<const char*, 10> kWhereabouts = {
    "本社　３階　第２会議室\r\n（営業部定例、資料配布あり）",
    "大阪支店\r\n新大阪駅から直行、１６時に戻ります",
    "株式会社東洋精機　品川工場\r\n設備点検の立会い",
    "在席\r\n内線２１４",
    "出張（名古屋）\r\n中部電力様との打合せ、携帯にご連絡下さい",
    "研修センター\r\n新人研修の講師（午後のみ）",
    "休暇",
    "横浜営業所\r\n見積書の件で打合せ、資料は共有フォルダです",
    "市役所　都市計画課\r\n申請書類の提出と説明",
    "健康診断\r\n本館地下１階、昼過ぎに戻ります",
};

constexpr std::array<const char*, 10> kReturns = {
    "１１：３０",   "１６：００",     "直帰",       "－",         "明日１０時",
    "１５：３０頃", "３月９日（月）", "１７：００", "１４：００", "１３：００",
};

// One entry is empty; fullPage swaps it for the first message so that no row goes without text.
constexpr std::array<const char*, 10> kMessages = {
    "東洋精機の木村様より電話あり。折り返しお願いします。",
    "経費精算の締切は金曜日です。",
    "会議室の予約を変更しました（第３会議室→第１会議室）。",
    "宅配便が届いています。受付でお預かりしています。",
    "見積書の確認をお願いします。共有フォルダの「見積」にあります。",
    "来週の出張の新幹線は手配済みです。",
    "",
    "お客様から資料の追加依頼がありました。詳細はメールで。",
    "部長がお探しでした。戻られたら声をかけて下さい。",
    "健康診断の結果は総務課で受け取れます。",
};

constexpr std::array<const char*, 10> kGroupWhereabouts = {
    "在席", "会議中", "外出", "出張", "休暇", "研修", "直行", "直帰", "テレワーク", "本社　第１会議室",
};

constexpr std::array<const char*, 10> kOwnPlaces = {
    "本社　第１会議室", "本社　第２会議室",   "大阪支店", "名古屋営業所",   "横浜営業所",
    "研修センター",     "東洋精機　品川工場", "市役所",   "取引先（新宿）", "倉庫（川崎）",
};

constexpr std::array<const char*, 10> kOwnPurposes = {
    "定例会議", "打合せ",   "設備点検",     "見積の説明", "納品立会い",
    "講師",     "書類提出", "契約の打合せ", "現場確認",   "棚卸し",
};

constexpr std::array<const char*, 10> kReturnA = {
    "９：３０",   "１０：００", "１１：００", "１２：００", "１３：００",
    "１４：００", "１５：００", "１６：００", "１７：００", "直帰",
};

constexpr std::array<const char*, 10> kReturnB = {
    "明日午前", "明日午後", "翌営業日", "未定", "１８：００以降",
    "夕方",     "昼過ぎ",   "月曜日",   "来週", "連絡します",
};

constexpr std::array<const char*, 10> kMessageA = {
    "電話がありました。折り返しお願いします。",
    "メールを確認して下さい。",
    "来客がありました。名刺をお預かりしています。",
    "書類を机の上に置きました。",
    "至急ご連絡下さい。",
    "会議の時間が変更になりました。",
    "宅配便が届いています。",
    "回覧をお願いします。",
    "押印をお願いします。",
    "お疲れ様でした。",
};

constexpr std::array<const char*, 10> kMessageB = {
    "本日の打合せは中止です。",         "資料の修正をお願いします。",   "明日の朝一番でお願いします。",
    "経理課までお越し下さい。",         "社内便が届いています。",       "駐車場の申請をお願いします。",
    "交通費の精算をお願いします。",     "出張報告書を提出して下さい。", "研修の申込みは今週中です。",
    "年末調整の書類を提出して下さい。",
};

// Appends the last decimal digit of n in full-width brackets, so 12 gives （２） and variants ten
// apart get the same suffix. n must not be negative, since its remainder is used as an array
// index.
std::string numbered(const char* text, int n) {
    // Full-width digits keep every byte double-byte, as typed by the users.
    static constexpr std::array<const char*, 10> digits = {"０", "１", "２", "３", "４",
                                                           "５", "６", "７", "８", "９"};
    std::string s = text;
    s += "（";
    s += digits[static_cast<std::size_t>(n % 10)];
    s += "）";
    return s;
}

} // namespace

board::BoardPage fullPage(int variant) {
    board::BoardPage page;
    const platform::SerialDate base = platform::toSerial(2026, 3, 5, 9, 0, 0);
    for (int i = 0; i < board::kRows; ++i) {
        const auto e = static_cast<std::size_t>(i);
        // Rotates the row texts by variant: with ten rows, row 8 of variant 5 takes entry 13 % 10
        // = 3. Names and list entries use e instead and stay the same across variants.
        const auto v = static_cast<std::size_t>((i + variant) % board::kRows);
        board::MemberRow& row = page.Rows[e];
        row.Name = kNames[e];
        // Rows 1, 4, 7 and so on get "1", the others "2", so both values occur on a page.
        row.Presence = (i % 3 == 1) ? "1" : "2";
        row.WhereaboutsText = numbered(kWhereabouts[v], variant);
        row.ReturnText = kReturns[v];
        row.MessageText = kMessages[v][0] != '\0' ? kMessages[v] : kMessages[0];
        // Gives each row its own time and moves the whole set by kSecond per variant, so the times
        // differ between successive variants too.
        row.UpdateTime = base + i * 0.0123456789 + variant * platform::kSecond;
        page.WhereaboutsChoices[0][e] = kGroupWhereabouts[e];
        page.ReturnChoices[0][e] = kReturnA[e];
        page.ReturnChoices[1][e] = kReturnB[e];
        page.MessageChoices[0][e] = kMessageA[e];
        page.MessageChoices[1][e] = kMessageB[e];
    }
    // List 0 was filled above with the group's entries; lists 1 to kRows are the rows' own, hence
    // the start at 1.
    for (std::size_t k = 1; k <= board::kRows; ++k)
        for (std::size_t j = 0; j < board::kEntries; ++j) {
            std::string entry = kOwnPlaces[(j + k) % kOwnPlaces.size()];
            entry += "\r\n";
            // Stepping by 3, which shares no factor with 10, still reaches each purpose once in
            // ten entries but pairs it with a different place from list to list. For k = 1, j = 4
            // the place is entry 5 and the purpose is entry 13 % 10 = 3.
            entry += kOwnPurposes[(j * 3 + k) % kOwnPurposes.size()];
            page.WhereaboutsChoices[k][j] = std::move(entry);
        }
    page.PageMessage = "３月の安全週間です。来客の際は受付簿への記入をお願いします。";
    return page;
}

board::GroupTable fullGroupTable() {
    static constexpr std::array<const char*, 20> titles = {
        "総務部", "経理部",   "人事部",       "営業一課",   "営業二課",     "営業三課",     "技術部",
        "設計課", "製造一課", "製造二課",     "品質保証課", "購買課",       "物流センター", "情報システム部",
        "企画室", "大阪支店", "名古屋営業所", "横浜営業所", "研修センター", "役員室",
    };
    board::GroupTable table;
    // Groups are numbered from 1 and titles from 0. kMaxGroups must not exceed the 20 titles.
    for (int n = 1; n <= board::kMaxGroups; ++n) {
        // The default entry goes in first, because assigning it after the title would overwrite
        // the title.
        table.group(n) = board::defaultGroupEntry(n);
        table.group(n).Title = titles[static_cast<std::size_t>(n - 1)];
    }
    return table;
}

// Accepts TMPDIR only when it is an absolute path; unset, empty or relative values fall back to
// /tmp. If creation fails the constructor throws, so the destructor does not run and nothing is
// removed.
ScratchDir::ScratchDir(std::string_view prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern holds the real directory name
    // only after this call.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed: " + pattern);
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload reports failure without a filesystem exception, which must not leave
    // a destructor; a failed removal is ignored.
    std::filesystem::remove_all(path_, ec);
}

void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path writeBoardFiles(const std::filesystem::path& dataDir) {
    writeBytes(dataDir / "GROUPS.DAT", board::formatGroupList(fullGroupTable()));
    const std::filesystem::path page = dataDir / "GROUP01.DAT";
    writeBytes(page, board::formatPageFile(fullPage()));
    return page;
}

void writeSettings(const std::filesystem::path& settingsDir, const std::filesystem::path& dataDir,
                   int interval) {
    std::filesystem::create_directories(settingsDir);
    const std::filesystem::path ini = settingsDir / "KORVANT.INI";
    platform::WritePrivateProfileString("Save", "GroupIndex", "1", ini);
    platform::WritePrivateProfileString("Refresh", "Interval", std::to_string(interval), ini);
    // DataDir is written with a trailing slash, the same form ScratchDir::dir() returns.
    platform::WritePrivateProfileString("Option", "DataDir", dataDir.string() + "/", ini);
}

long long monotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying so that the product is computed in 64 bits: 12 s and 345 ns give
    // 12000000345.
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void sleepUntil(long long ns) {
    timespec ts{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    // The deadline is absolute, so a sleep cut short by a signal is simply repeated with the same
    // ts, without drifting. A deadline already past returns at once, and an error other than EINTR
    // ends the loop.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// Takes a copy, so sorting leaves the caller's order alone. {3, 1, 2} gives 2; {4, 1, 3, 2} gives
// the mean of the middle pair, 2.5.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace korvant::bench
