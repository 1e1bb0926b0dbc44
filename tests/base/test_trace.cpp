/*
 * Checks the text `format_real` and `format_pair` give for numbers. A table pins the form of
 * single doubles, plain or with an exponent, and each text is also parsed back to compare it with
 * the value. The pairs are then checked for integers and doubles.
 */
#include "base/format.h"
#include "base/trace.h"

#include <QTest>

using quillora::format_real;

class TestTrace : public QObject {
    Q_OBJECT
private slots:
    void real_data();
    void real();
    void pairs();
};

void TestTrace::real_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole gets .0") << 600.0 << "600.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    // The sign of a negative zero is kept, although it compares equal to 0.0.
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("negative whole") << -96.0 << "-96.0";
    QTest::newRow("ratio 4/3") << 1600.0 / 1200.0 << "1.3333333333333333";
    // The double product falls just below 65.4, and all digits needed to tell it apart are
    // printed.
    QTest::newRow("0.6 x 109 is not 65.4") << 109 * 0.6 << "65.39999999999999";
    QTest::newRow("exact quarter") << 81.75 << "81.75";
    // Fixed notation reaches down to 1e-4 inclusive and up to, but not including, 1e16; the
    // neighbouring rows test both sides of each edge.
    QTest::newRow("small stays fixed at 1e-4") << 0.0001 << "0.0001";
    QTest::newRow("below 1e-4 goes exponent") << 0.00001 << "1e-05";
    QTest::newRow("exponent with digits") << 0.000012345 << "1.2345e-05";
    QTest::newRow("large stays fixed below 1e16") << 1e15 << "1000000000000000.0";
    QTest::newRow("1e16 goes exponent") << 1e16 << "1e+16";
    QTest::newRow("large with digits") << 1.5e17 << "1.5e+17";
    QTest::newRow("huge exponent") << 1e300 << "1e+300";
    QTest::newRow("ratio 2") << 2.0 << "2.0";
    QTest::newRow("one tenth") << 0.1 << "0.1";
    QTest::newRow("negative fraction") << -0.5 << "-0.5";
}

void TestTrace::real()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(format_real(value)), text);
    // And it reads back to the same double.
    QCOMPARE(std::stod(format_real(value)), value);
}

void TestTrace::pairs()
{
    // Integer arguments print without the ".0" that the same whole values get as doubles below.
    QCOMPARE(QString::fromStdString(quillora::format_pair(1000LL, 800LL)), QStringLiteral("(1000, 800)"));
    QCOMPARE(QString::fromStdString(quillora::format_pair(600.0, 600.0)), QStringLiteral("(600.0, 600.0)"));
    QCOMPARE(QString::fromStdString(quillora::format_pair(-96.0, 360.0)), QStringLiteral("(-96.0, 360.0)"));
    QCOMPARE(
        QString::fromStdString(quillora::format_pair(109 * 0.6, 81.75)), QStringLiteral("(65.39999999999999, 81.75)"));
}

QTEST_GUILESS_MAIN(TestTrace)
#include "test_trace.moc"
