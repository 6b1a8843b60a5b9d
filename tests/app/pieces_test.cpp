// The window's small pieces: texts as bytes, the error box text, the time format, the clock,
// the logo decoder.
#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

#include "app/error_box.h"
#include "app/jpeg_image.h"
#include "app/locale_clock.h"
#include "app/text_bytes.h"
#include "engine/io/errors.h"

namespace korvald::test {
namespace {

// One text in both forms; the test converts it each way, so a row has to survive the round trip.
struct BytesRow {
    const char* name;
    std::string bytes;
    QString text;
};

// GoogleTest finds this by the argument's type and prints the row's name in place of a dump of its
// bytes.
void PrintTo(const BytesRow& row, std::ostream* os)
{
    *os << row.name;
}

class TextBytes : public ::testing::TestWithParam<BytesRow> {};

TEST_P(TextBytes, DecodeAndEncodeAsUtf8)
{
    EXPECT_EQ(app::fromBytes(GetParam().bytes), GetParam().text);
    EXPECT_EQ(app::toBytes(GetParam().text), GetParam().bytes);
}

// C3 AF is the two-byte form of U+00EF, and the four bytes of U+1F3AC become two UTF-16 units. The
// row with a zero byte gives its length of 3, as a plain literal would end at the zero.
const BytesRow kTexts[] = {
    {"Empty", "", QString()},
    {"Ascii", "/media/HVDVD_TS/FEATURE_1.EVO", QStringLiteral("/media/HVDVD_TS/FEATURE_1.EVO")},
    {"TwoByteLetter", "F\xC3\xAFlme", QStringLiteral("F\u00EFlme")},
    {"OutsideTheBasicPlane", "\xF0\x9F\x8E\xAC", QString::fromUcs4(U"\U0001F3AC")},
    {"ZeroByteKept", std::string("a\0b", 3), QStringView(u"a\0b", 3).toString()},
};
// The names become part of the test names, so they have to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Texts, TextBytes, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

struct FullStopRow {
    const char* name;
    const char* message;
    const char* shown;
};

void PrintTo(const FullStopRow& row, std::ostream* os)
{
    *os << row.name;
}

class ErrorBoxText : public ::testing::TestWithParam<FullStopRow> {};

TEST_P(ErrorBoxText, FullStopAfterALetterOrDigitOnly)
{
    EXPECT_EQ(app::errorBoxText(QString::fromUtf8(GetParam().message)),
              QString::fromUtf8(GetParam().shown));
}

// What decides is whether the last character sorts after the full stop, 0x2E. The quote (0x27) and
// the bang (0x21) sort before it and get none; the slash (0x2F) is no letter, yet it gets one. An
// empty message stays empty.
const FullStopRow kFullStops[] = {
    {"Letter", "No such file or directory", "No such file or directory."},
    {"Digit", "error 5", "error 5."},
    {"QuoteSortsBefore", "Invalid data type for 'Width'", "Invalid data type for 'Width'"},
    {"FullStopStays", "Done.", "Done."},
    {"BangSortsBefore", "Stop!", "Stop!"},
    {"SlashSortsAfter", "path/", "path/."},
    {"NonAsciiSortsAfter", "fichier \xC3\xA9", "fichier \xC3\xA9."},
    {"Empty", "", ""},
};
INSTANTIATE_TEST_SUITE_P(Messages, ErrorBoxText, ::testing::ValuesIn(kFullStops),
                         [](const auto& info) { return std::string(info.param.name); });

struct LocaleRow {
    const char* name;
    QLocale::Language language;
    QLocale::Territory territory;
};

void PrintTo(const LocaleRow& row, std::ostream* os)
{
    *os << row.name;
}

class LongTimeFormat : public ::testing::TestWithParam<LocaleRow> {};

// The hour is not checked, because 13 may be shown as 1; minutes and seconds read 05 and 09 either
// way. `t` is the time zone in Qt's formats, and taking it out must not leave a space at the end.
TEST_P(LongTimeFormat, HasNoTimeZoneButKeepsTheClockFields)
{
    const QLocale locale(GetParam().language, GetParam().territory);
    const QString format = app::longTimeFormatWithoutZone(locale);
    const QString shown = locale.toString(QTime(13, 5, 9), format);
    EXPECT_FALSE(format.contains(u't')) << format.toStdString();
    EXPECT_TRUE(shown.contains("05")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("09")) << shown.toStdString();
    EXPECT_EQ(shown, shown.trimmed());
}

const LocaleRow kLocales[] = {
    {"UnitedStates", QLocale::English, QLocale::UnitedStates},
    {"Germany", QLocale::German, QLocale::Germany},
    {"Japan", QLocale::Japanese, QLocale::Japan},
    {"C", QLocale::C, QLocale::AnyTerritory},
};
INSTANTIATE_TEST_SUITE_P(Locales, LongTimeFormat, ::testing::ValuesIn(kLocales),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LongTimeFormatUs, KeepsTheDayHalfMarker)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(us.toString(QTime(13, 5, 9), app::longTimeFormatWithoutZone(us)), "1:05:09 PM");
}

// Day 0 is 30 December 1899. Noon on 1 January 1900 is two days and a half later, 2.5. Before day
// 0 the fraction still runs forward from midnight: 06:00 on the 29th is -1 + 0.25 = -0.75.
TEST(Clock, DaysCountFromTheEndOf1899)
{
    EXPECT_DOUBLE_EQ(app::toDays(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    EXPECT_DOUBLE_EQ(app::toDays(QDateTime(QDate(1900, 1, 1), QTime(12, 0))), 2.5);
    EXPECT_DOUBLE_EQ(app::toDays(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -0.75);
}

TEST(Clock, FormatsTheTimeOfDayOnly)
{
    app::LocaleClock clock;
    // Set after the clock is made, so the clock has to use the default locale of the moment it
    // formats.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The 45000 whole days drop out; the rest is 3723 of 86400 seconds, which is 01:02:03.
    EXPECT_EQ(clock.formatLongTime(45000.0 + (1.0 * 3600 + 2 * 60 + 3) / 86400), "01:02:03");
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(QLocale::system());
}

TEST(Logo, DamagedPictureIsAnError)
{
    // A JPEG start, then nothing a decoder can use.
    const char damaged[] = "\xFF\xD8\xFF\xE0 not a picture";
    // `sizeof damaged - 1` leaves out the zero that ends the literal. Damaged and empty data both
    // throw; neither yields an empty picture.
    EXPECT_THROW(app::decodeJpeg(QByteArray(damaged, sizeof damaged - 1)), Error);
    EXPECT_THROW(app::decodeJpeg(QByteArray()), Error);
}

} // namespace
} // namespace korvald::test
