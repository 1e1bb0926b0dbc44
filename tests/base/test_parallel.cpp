/*
 * Checks that `parallel_for` and `parallel_chunks` call their body for each index exactly once and
 * bring an exception from it back to the caller. The tests set a worker count, let the body add to
 * atomic counters from whichever threads run it, and read the counters after the call, so both
 * functions have to finish their work before they return or throw. The worker count is shared by
 * the whole process and is put back after each row.
 */
#include "base/parallel.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

// Lets a `std::vector<int>` serve as a column type in `addColumn` and `QFETCH`. The macro has to
// stand at global scope.
Q_DECLARE_METATYPE(std::vector<int>)

using quillora::parallel_chunks;
using quillora::parallel_for;
using quillora::set_worker_count;

class TestParallel : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after every test row, also after one that failed and returned early, so
    // no row's worker count leaks into the next. Zero is the setting the tables call "all cores".
    void cleanup() { set_worker_count(0); }
    void every_index_once_data();
    void every_index_once();
    void a_failing_band_reaches_the_caller_data();
    void a_failing_band_reaches_the_caller();
    void chunks_cover_every_index_once_data();
    void chunks_cover_every_index_once();
    void the_first_failing_chunk_reaches_the_caller_data();
    void the_first_failing_chunk_reaches_the_caller();
};

void TestParallel::every_index_once_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("workers");
    QTest::newRow("nothing") << 0 << 4;
    // With 7 items and 8 workers there is not an item for each, and still no index may be lost or
    // done twice.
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
    // Bands may run at the same time, so the counters are atomic. A plain int could lose an
    // increment and hide an index that ran twice.
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
    parallel_for(count, [&](int begin, int end) {
        // An empty band is allowed, a reversed one is not: the loop below would skip it silently.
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
    // Index 900 lies in the band 750 to 999, which does 150 items before it throws. The other
    // three add 750, making 900.
    QTest::newRow("in a worker's band") << 900 << 900;
}

void TestParallel::a_failing_band_reaches_the_caller()
{
    QFETCH(int, failing_index);
    QFETCH(int, done_before);
    // The expected counts rest on four bands of 250, so the worker count is fixed here and not
    // left to the machine.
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
    // An exact count also shows that the other bands were neither stopped by the failure nor still
    // running when it was passed on.
    QCOMPARE(done.load(), done_before);
}

void TestParallel::chunks_cover_every_index_once_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("workers");
    QTest::newRow("nothing") << 0 << 8 << 4;
    QTest::newRow("fewer items than one chunk") << 5 << 8 << 4;
    QTest::newRow("one worker") << 1000 << 8 << 1;
    QTest::newRow("chunks of one") << 1000 << 1 << 7;
    QTest::newRow("odd count and chunk: a short last chunk") << 1001 << 7 << 3;
    // Ten items in chunks of 3 make four chunks, 0-2, 3-5, 6-8 and 9 alone, so most of the 64
    // workers find nothing to do.
    QTest::newRow("more workers than chunks") << 10 << 3 << 64;
    QTest::newRow("a chunk of zero counts as one") << 100 << 0 << 4;
    QTest::newRow("all cores") << 12345 << 8 << 0;
}

void TestParallel::chunks_cover_every_index_once()
{
    QFETCH(int, count);
    QFETCH(int, chunk);
    QFETCH(int, workers);
    set_worker_count(workers);
    // Mirrors the rule that a chunk of zero counts as one. The raw `chunk` still goes to
    // `parallel_chunks`, so it is the function's own handling that is tested, and `% size` below
    // never divides by zero.
    const int size = std::max(1, chunk);
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
    // Bad bounds are counted inside the body and judged once on the test's own thread after the
    // call.
    std::atomic<int> bad_chunks { 0 };
    parallel_chunks(count, chunk, [&](int begin, int end) {
        // Chunks start on a multiple of the chunk size and run to the next one or to the end.
        if (begin % size != 0 || end != std::min(count, begin + size))
            ++bad_chunks;
        for (int i = begin; i < end; ++i)
            ++seen[static_cast<std::size_t>(i)];
    });
    QCOMPARE(bad_chunks.load(), 0);
    for (int i = 0; i < count; ++i)
        QCOMPARE(seen[static_cast<std::size_t>(i)].load(), 1);
}

void TestParallel::the_first_failing_chunk_reaches_the_caller_data()
{
    QTest::addColumn<int>("workers");
    QTest::addColumn<std::vector<int>>("failing_indices");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<int>("done");
    // 1000 items in chunks of 7: a failing chunk stops at its index, every other chunk runs.
    QTest::newRow("first chunk, one worker") << 1 << std::vector { 3 } << QByteArray("failed at 3") << 996;
    // Index 3 is in chunk 0-6: three items run, 3 to 6 are lost, and 1000 - 4 = 996.
    QTest::newRow("first chunk, four workers") << 4 << std::vector { 3 } << QByteArray("failed at 3") << 996;
    // 994 is 142 x 7, so the last chunk holds only 994 to 999. It does three items and loses
    // three, which leaves 997.
    QTest::newRow("the short last chunk") << 4 << std::vector { 997 } << QByteArray("failed at 997") << 997;
    // 205 is in chunk 203-209 and 905 in chunk 903-909; each does two items and loses five, so 990
    // run. The later index is listed first to show that position in the range, not in this list,
    // decides which error is reported.
    QTest::newRow("two failures, one worker: the earlier chunk's")
        << 1 << std::vector { 905, 205 } << QByteArray("failed at 205") << 990;
    QTest::newRow("two failures, four workers: the earlier chunk's")
        << 4 << std::vector { 905, 205 } << QByteArray("failed at 205") << 990;
}

void TestParallel::the_first_failing_chunk_reaches_the_caller()
{
    QFETCH(int, workers);
    QFETCH(std::vector<int>, failing_indices);
    QFETCH(QByteArray, error);
    QFETCH(int, done);
    set_worker_count(workers);
    std::atomic<int> ran { 0 };
    // Stays empty if nothing is thrown, which then fails the comparison, as every row expects a
    // message.
    QByteArray caught;
    try {
        parallel_chunks(1000, 7, [&](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                if (std::find(failing_indices.begin(), failing_indices.end(), i) != failing_indices.end())
                    throw std::runtime_error("failed at " + std::to_string(i));
                ++ran;
            }
        });
    } catch (const std::runtime_error& failure) {
        caught = failure.what();
    }
    QCOMPARE(caught, error);
    QCOMPARE(ran.load(), done);
}

QTEST_GUILESS_MAIN(TestParallel)
#include "test_parallel.moc"
