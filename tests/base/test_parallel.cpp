#include "base/parallel.h"

#include <QTest>

#include <atomic>
#include <stdexcept>
#include <vector>

using quillora::parallel_for;
using quillora::set_worker_count;

class TestParallel : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { set_worker_count(0); }
    void every_index_once_data();
    void every_index_once();
    void a_failing_band_reaches_the_caller_data();
    void a_failing_band_reaches_the_caller();
};

void TestParallel::every_index_once_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("workers");
    QTest::newRow("nothing") << 0 << 4;
    QTest::newRow("fewer items than a thread is worth") << 7 << 8;
    QTest::newRow("one worker") << 1000 << 1;
    QTest::newRow("uneven split") << 1001 << 7;
    QTest::newRow("many workers") << 4096 << 64;
    QTest::newRow("all cores") << 12345 << 0;
}

void TestParallel::every_index_once()
{
    QFETCH(int, count);
    QFETCH(int, workers);
    set_worker_count(workers);
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
    parallel_for(count, [&](int begin, int end) {
        QVERIFY(begin <= end);
        for (int i = begin; i < end; ++i)
            ++seen[static_cast<std::size_t>(i)];
    });
    for (int i = 0; i < count; ++i)
        QCOMPARE(seen[static_cast<std::size_t>(i)].load(), 1);
}

void TestParallel::a_failing_band_reaches_the_caller_data()
{
    QTest::addColumn<int>("failing_index");
    QTest::addColumn<int>("done_before");
    // Four bands of 250: the failing band stops at its index, the others run to their end.
    QTest::newRow("in the caller's own band") << 0 << 750;
    QTest::newRow("in a worker's band") << 900 << 900;
}

void TestParallel::a_failing_band_reaches_the_caller()
{
    QFETCH(int, failing_index);
    QFETCH(int, done_before);
    set_worker_count(4);
    std::atomic<int> done { 0 };
    bool caught = false;
    try {
        parallel_for(1000, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                if (i == failing_index)
                    throw std::runtime_error("band failed");
                ++done;
            }
        });
    } catch (const std::runtime_error& error) {
        caught = QByteArray(error.what()) == "band failed";
    }
    QVERIFY(caught);
    QCOMPARE(done.load(), done_before);
}

QTEST_GUILESS_MAIN(TestParallel)
#include "test_parallel.moc"
