#include "invisible/payload_code.h"

#include <QTest>

#include <random>

using namespace quillora;

namespace {

// The coded bits as the detector would see them: +1 for a 0 bit, -1 for a 1, with Gaussian noise.
std::array<double, kCodedBits> received(const CodedBits& coded, double noise, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, noise);
    std::array<double, kCodedBits> soft {};
    for (std::size_t i = 0; i < soft.size(); ++i)
        soft[i] = (coded[i] ? -1.0 : 1.0) + (noise > 0 ? gauss(random) : 0.0);
    return soft;
}

} // namespace

class TestPayloadCode : public QObject {
    Q_OBJECT
private slots:
    void round_trips_data();
    void round_trips();
    void noise_within_the_code_is_corrected();
    void random_bits_never_pass_the_check();
};

void TestPayloadCode::round_trips_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("the first number") << QByteArray("A");
    QTest::newRow("the last one-character") << QByteArray(".");
    QTest::newRow("two characters") << QByteArray("AA");
    QTest::newRow("the last of all") << QByteArray("........");
    QTest::newRow("mixed") << QByteArray("Ph0t0-_1");
}

void TestPayloadCode::round_trips()
{
    QFETCH(QByteArray, payload);
    const auto coded = encode_payload(payload.toStdString());
    QCOMPARE(decode_payload(received(coded, 0, 1)).value_or("none"), payload.toStdString());
}

// At an SNR the table's weakest rows see (noise sigma 0.6 per coded bit), every frame decodes right.
void TestPayloadCode::noise_within_the_code_is_corrected()
{
    const auto coded = encode_payload("noisy");
    int errors_seen = 0;
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        const auto soft = received(coded, 0.6, seed);
        for (std::size_t i = 0; i < soft.size(); ++i)
            errors_seen += (soft[i] < 0) != (coded[i] != 0);
        QCOMPARE(decode_payload(soft).value_or("none"), std::string("noisy"));
    }
    QVERIFY(errors_seen > 200); // the frames did hold wrong hard decisions
}

// The check's promise: a decoding of noise alone passes with odds near 2^-24.
void TestPayloadCode::random_bits_never_pass_the_check()
{
    std::mt19937 random(3);
    std::normal_distribution<double> gauss;
    int passed = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        std::array<double, kCodedBits> soft {};
        for (double& s : soft)
            s = gauss(random);
        passed += decode_payload(soft).has_value();
    }
    QCOMPARE(passed, 0);
}

QTEST_GUILESS_MAIN(TestPayloadCode)
#include "test_payload_code.moc"
