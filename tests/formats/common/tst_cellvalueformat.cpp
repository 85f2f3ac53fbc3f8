// The cell value texts that every spreadsheet reader shares: number and
// date formats, the shortest round-trip form of numbers, and what the binary
// formats store alike (RK numbers, error codes, styled numbers).
#include "formats/common/cellvalueformat.h"

#include <QtTest>

using namespace formats;

// Makes the enum known to Qt's metatype system, through which addColumn and QFETCH carry the cells
// of a data table. The macro has to stand outside the namespace, hence the qualified name.
Q_DECLARE_METATYPE(formats::NumberFormatKind)

class CellValueFormatTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data: that one fills the table
    // first, then the test runs once for each row. Rename the two together.
    void builtInFormatKind_data();
    void builtInFormatKind();
    void formatCodeKind_data();
    void formatCodeKind();
    void numberText_data();
    void numberText();
    void storedNumbers_data();
    void storedNumbers();
    void dateText_data();
    void dateText();
    void rkNumbers_data();
    void rkNumbers();
    void errorTexts();
    void styledNumbers();
};

void CellValueFormatTest::builtInFormatKind_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<NumberFormatKind>("kind");
    QTest::newRow("General") << 0 << NumberFormatKind::Number;
    QTest::newRow("0.00%") << 10 << NumberFormatKind::Number;
    QTest::newRow("m/d/yyyy") << 14 << NumberFormatKind::Date;
    QTest::newRow("mmm-yy") << 17 << NumberFormatKind::Date;
    // A format with only a time in it is DateTime as well; the kind does not tell time-only
    // formats apart.
    QTest::newRow("h:mm AM/PM") << 18 << NumberFormatKind::DateTime;
    QTest::newRow("m/d/yyyy h:mm") << 22 << NumberFormatKind::DateTime;
    QTest::newRow("East Asian date") << 27 << NumberFormatKind::Date;
    QTest::newRow("East Asian time") << 32 << NumberFormatKind::DateTime;
    QTest::newRow("mm:ss") << 45 << NumberFormatKind::DateTime;
    // The text format holds no date part, so a number under it is expected to stay a plain number.
    QTest::newRow("@ text") << 49 << NumberFormatKind::Number;
    QTest::newRow("last East Asian date") << 58 << NumberFormatKind::Date;
    // Ids from 164 on belong to formats the workbook defines itself. The id alone says nothing
    // about them, so the answer is Number and the format code has to decide.
    QTest::newRow("beyond the built-ins") << 164 << NumberFormatKind::Number;
}

void CellValueFormatTest::builtInFormatKind()
{
    QFETCH(int, id);
    QFETCH(NumberFormatKind, kind);
    QCOMPARE(builtInNumberFormatKind(id), kind);
}

void CellValueFormatTest::formatCodeKind_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<NumberFormatKind>("kind");
    QTest::newRow("General") << "General" << NumberFormatKind::Number;
    QTest::newRow("percent") << "0.00%" << NumberFormatKind::Number;
    QTest::newRow("scientific") << "0.00E+00" << NumberFormatKind::Number;
    // The letters mm stand inside quotes and are literal text; the 0 is the sole placeholder left,
    // so this is no month.
    QTest::newRow("quoted letters") << "\"mm \"0" << NumberFormatKind::Number;
    QTest::newRow("escaped letter") << "#,##0\\ \\d" << NumberFormatKind::Number;
    // Red holds a d, which must not count as a day: a colour in brackets is passed over.
    QTest::newRow("colour") << "[Red]0.00;[Blue]-0.00" << NumberFormatKind::Number;
    QTest::newRow("iso date") << "yyyy-mm-dd" << NumberFormatKind::Date;
    // The locale in brackets and the escaped hyphens are passed over, and the day, month and year
    // letters that remain make a date. The @ section after the semicolon does not change that.
    QTest::newRow("locale and escapes") << "[$-409]d\\-mmm\\-yy;@" << NumberFormatKind::Date;
    QTest::newRow("date and time") << "yyyy\\-mm\\-dd\\ hh:mm:ss" << NumberFormatKind::DateTime;
    // The same mm that means months in a date means minutes beside ss, so the result is DateTime
    // and not Date.
    QTest::newRow("minutes and seconds") << "mm:ss" << NumberFormatKind::DateTime;
    // Brackets cannot simply be dropped: [h] is a count of elapsed hours, unlike [Red] above.
    QTest::newRow("elapsed hours") << "[h]:mm" << NumberFormatKind::DateTime;
    QTest::newRow("AM/PM") << "h AM/PM" << NumberFormatKind::DateTime;
}

void CellValueFormatTest::formatCodeKind()
{
    QFETCH(QString, code);
    QFETCH(NumberFormatKind, kind);
    QCOMPARE(numberFormatCodeKind(code), kind);
}

void CellValueFormatTest::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.1") << 0.1 << "0.1";
    // The sum is not the double nearest to 0.3, so all 17 digits are needed to read the same value
    // back.
    QTest::newRow("sum with binary error") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("integral") << 3.0 << "3";
    // Written out in full although 1e+06 would be shorter; 1e15 below does take an exponent.
    QTest::newRow("million") << 1e6 << "1000000";
    // The sign of zero is dropped. The round trip still passes, since 0.0 and -0.0 compare equal.
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("third") << 1.0 / 3 << "0.3333333333333333";
    QTest::newRow("large") << 1e15 << "1e+15";
    QTest::newRow("small") << 1.5e-7 << "1.5e-07";
}

void CellValueFormatTest::numberText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(formatNumber(value), text);
    double back = 0;
    // QCOMPARE compares doubles with a relative tolerance of about 1e-12, so 0.3 would pass here
    // for 0.1 + 0.2. It is the text comparison above that pins the last digits.
    QVERIFY(parseStoredNumber(text, back));
    QCOMPARE(back, value);
}

void CellValueFormatTest::storedNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<double>("value");
    QTest::newRow("integer") << "42" << true << 42.0;
    QTest::newRow("exponent") << "-1.5E-07" << true << -1.5e-7;
    QTest::newRow("blanks around") << " 3.0 " << true << 3.0;
    QTest::newRow("plus sign") << "+7" << true << 7.0;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("text") << "abc" << false << 0.0;
    QTest::newRow("trailing text") << "12px" << false << 0.0;
    QTest::newRow("infinity") << "inf" << false << 0.0;
    // The largest double is about 1.8e308. A number beyond it is refused and not read as infinity.
    QTest::newRow("overflow") << "1e400" << false << 0.0;
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\xd9\xa3") << false << 0.0;
}

void CellValueFormatTest::storedNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, parsed);
    QFETCH(double, value);
    double read = 0;
    QCOMPARE(parseStoredNumber(text, read), parsed);
    // After a refusal the content of read is not checked, so callers should go by the returned
    // flag.
    if (parsed)
        QCOMPARE(read, value);
}

void CellValueFormatTest::dateText_data()
{
    QTest::addColumn<double>("serial");
    QTest::addColumn<NumberFormatKind>("kind");
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<QString>("text");
    QTest::newRow("first day") << 1.0 << NumberFormatKind::Date << false << "1900-01-01";
    // 31 days of January and 28 of February make 59. Up to here serial 1 is 1 January 1900.
    QTest::newRow("before the leap day that was not") << 59.0 << NumberFormatKind::Date << false << "1900-02-28";
    // Serial 60 is a day the calendar never had, so no real date type can hold it and its text
    // needs a case of its own.
    QTest::newRow("the 1900 leap day") << 60.0 << NumberFormatKind::Date << false << "1900-02-29";
    // From 61 on the serials agree with real days counted from 30 December 1899.
    QTest::newRow("after it") << 61.0 << NumberFormatKind::Date << false << "1900-03-01";
    // Below 1 the count also starts at 30 December 1899, though serial 1 is 1 January 1900.
    QTest::newRow("time only") << 0.5 << NumberFormatKind::DateTime << false << "1899-12-30T12:00:00";
    // The serial lies about 86 microseconds before midnight. Rounding the time has to carry into
    // the date, or the text would show hour 24 or the wrong day.
    QTest::newRow("rounds to the next day") << 44259.999999999 << NumberFormatKind::DateTime << false
                                            << "2021-03-05T00:00:00";
    QTest::newRow("1904 day zero") << 0.0 << NumberFormatKind::Date << true << "1904-01-01";
    QTest::newRow("negative stays a number") << -1.0 << NumberFormatKind::Date << false << "-1";
    // 9999-12-31 is serial 2958465; a larger one falls back to the plain number.
    QTest::newRow("after 9999") << 3e6 << NumberFormatKind::Date << false << "3000000";
    QTest::newRow("plain number") << 44259.5 << NumberFormatKind::Number << false << "44259.5";
}

void CellValueFormatTest::dateText()
{
    QFETCH(double, serial);
    QFETCH(NumberFormatKind, kind);
    QFETCH(bool, date1904);
    QFETCH(QString, text);
    QCOMPARE(formatCellNumber(serial, kind, date1904 ? DateSystem::Date1904 : DateSystem::Date1900), text);
}

void CellValueFormatTest::rkNumbers_data()
{
    QTest::addColumn<quint32>("rk");
    QTest::addColumn<double>("value");
    // Integers in the high 30 bits (flag 0x02), maybe divided by 100 (0x01);
    // otherwise the high 30 bits of a double.
    QTest::newRow("integer 1") << quint32((1u << 2) | 0x02) << 1.0;
    // The shift pushes the two top bits of -5 out, giving 0xFFFFFFEE with the flag. Reading it
    // back needs a shift that keeps the sign.
    QTest::newRow("negative integer") << quint32((quint32(-5) << 2) | 0x02) << -5.0;
    // Both flags are set: 1234 is taken as an integer first, then divided by 100.
    QTest::newRow("integer hundredths") << quint32((1234u << 2) | 0x03) << 12.34;
    QTest::newRow("double 1.0") << quint32(0x3FF00000u) << 1.0;
    // The flag bit has to be cleared before the bits are read as a double, then 1.0 is divided by
    // 100.
    QTest::newRow("double hundredths") << quint32(0x3FF00000u | 0x01) << 0.01;
}

void CellValueFormatTest::rkNumbers()
{
    QFETCH(quint32, rk);
    QFETCH(double, value);
    QCOMPARE(rkNumberValue(rk), value);
}

void CellValueFormatTest::errorTexts()
{
    QCOMPARE(cellErrorText(0x07), QStringLiteral("#DIV/0!"));
    QCOMPARE(cellErrorText(0x2A), QStringLiteral("#N/A"));
    QCOMPARE(cellErrorText(0x17), QStringLiteral("#REF!"));
    // A code outside the known ones falls back to #N/A, so a cell with a strange error still shows
    // one.
    QCOMPARE(cellErrorText(0x99), QStringLiteral("#N/A"));
}

void CellValueFormatTest::styledNumbers()
{
    // The style number of a cell is the index into this list: 0 is a plain number, 1 a date.
    const QVector<NumberFormatKind> kinds{NumberFormatKind::Number, NumberFormatKind::Date};
    QCOMPARE(styledNumberText(kinds, 1, 44259, DateSystem::Date1900, true), QStringLiteral("2021-03-04"));
    QCOMPARE(styledNumberText(kinds, 0, 44259, DateSystem::Date1900, true), QStringLiteral("44259"));
    // A style the workbook does not define shows the plain number.
    QCOMPARE(styledNumberText(kinds, 7, 44259, DateSystem::Date1900, true), QStringLiteral("44259"));
    // With the last argument false the placeholder stands in for the number, even though style 1
    // is defined.
    QCOMPARE(styledNumberText(kinds, 1, 44259, DateSystem::Date1900, false), numberPlaceholder());
}

QTEST_GUILESS_MAIN(CellValueFormatTest)
#include "tst_cellvalueformat.moc"
