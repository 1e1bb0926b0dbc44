// The control-group readers on the texts the kernel writes, in every form we meet: v2 alone,
// v1 with its controllers named, hybrids, and the ways each says "no limit".

#include "base/cgroup.h"
#include "base/parallel.h"

#include <QTest>

#include <sched.h>

#include <map>

using namespace quillora;

// Each reader is checked from a table: a `_data` slot adds rows of kernel text with the expected
// result, and the slot of the same name without the suffix runs once per row. The readers return
// an optional, so each table writes "none" as a value that no real answer takes: "-" for a path,
// -1 for a limit or a quota.
class TestCgroup : public QObject {
    Q_OBJECT
private slots:
    // Pinned to one CPU (as taskset does) before anything counts them, the pixel loops use one
    // worker, not one per CPU of the machine.
    void pinned_process_counts_its_cpus()
    {
        // The full mask is kept in `set` so that the last step can give the process its CPUs back
        // for the slots that run later.
        cpu_set_t set;
        CPU_ZERO(&set);
        QVERIFY(sched_getaffinity(0, sizeof set, &set) == 0);
        // CPU 0 may lie outside the allowed set, and pinning to a CPU that is not allowed fails,
        // so the lowest allowed one is looked up. The set of a running process is never empty, so
        // the loop ends.
        int first = 0;
        while (!CPU_ISSET(first, &set))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        QVERIFY(sched_setaffinity(0, sizeof one, &one) == 0);
        QCOMPARE(worker_count(), 1);
        QVERIFY(sched_setaffinity(0, sizeof set, &set) == 0);
    }

    void path_of_the_process_group_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QByteArray>("controller");
        QTest::addColumn<QByteArray>("path"); // "-" for none
        QTest::newRow("v2 only") << QByteArray("0::/user.slice/app.scope\n") << QByteArray("memory")
                                 << QByteArray("/user.slice/app.scope");
        QTest::newRow("v2 root") << QByteArray("0::/\n") << QByteArray("cpu") << QByteArray("/");
        QTest::newRow("v1 named controller")
            << QByteArray("12:pids:/a\n5:memory:/docker/abc\n3:cpu,cpuacct:/docker/abc\n") << QByteArray("memory")
            << QByteArray("/docker/abc");
        // The second field may list several controllers, so "cpu" has to be found inside
        // "cpu,cpuacct".
        QTest::newRow("v1 controller in a list")
            << QByteArray("5:memory:/m\n3:cpu,cpuacct:/c\n") << QByteArray("cpu") << QByteArray("/c");
        // Names are compared whole: "cpu" is only the beginning of "cpuacct", and without a v2
        // line to fall back on the answer is none.
        QTest::newRow("v1 cpuacct is not cpu") << QByteArray("3:cpuacct:/x\n") << QByteArray("cpu") << QByteArray("-");
        // The v2 line comes first here and still loses, so a reader may not return at the first
        // line that could serve.
        QTest::newRow("hybrid: v1 line wins over v2")
            << QByteArray("0::/unified\n4:memory:/legacy\n") << QByteArray("memory") << QByteArray("/legacy");
        // The only v1 line names memory, so a question about cpu falls back to the `0::` line.
        QTest::newRow("hybrid: v2 for what v1 lacks")
            << QByteArray("4:memory:/legacy\n0::/unified\n") << QByteArray("cpu") << QByteArray("/unified");
        QTest::newRow("no final newline") << QByteArray("0::/x") << QByteArray("cpu") << QByteArray("/x");
        QTest::newRow("empty") << QByteArray("") << QByteArray("cpu") << QByteArray("-");
        QTest::newRow("garbage") << QByteArray("nothing here\n") << QByteArray("cpu") << QByteArray("-");
    }
    void path_of_the_process_group()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QByteArray, controller);
        QFETCH(QByteArray, path);
        const std::optional<std::string> found = cgroup_path(contents.toStdString(), controller.toStdString());
        QCOMPARE(QByteArray::fromStdString(found.value_or("-")), path);
    }

    void memory_limit_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<qint64>("limit"); // -1 for none
        // 2147483648 is 2^31, one more than a 32-bit int holds, hence the qint64 column.
        QTest::newRow("v2 number") << QByteArray("2147483648\n") << qint64(2147483648);
        QTest::newRow("v2 max") << QByteArray("max\n") << qint64(-1);
        // This is 2^63 - 4096, the largest signed 64-bit value rounded down to a 4096-byte page.
        // It parses as a number and fits qint64, so only its size tells that it means no limit.
        QTest::newRow("v1 unlimited") << QByteArray("9223372036854771712\n") << qint64(-1);
        QTest::newRow("v1 number") << QByteArray("536870912\n") << qint64(536870912);
        QTest::newRow("empty") << QByteArray("") << qint64(-1);
        // Leading digits are not enough: 12 must not be taken as the limit when other characters
        // follow.
        QTest::newRow("not a number") << QByteArray("12abc\n") << qint64(-1);
    }
    void memory_limit()
    {
        QFETCH(QByteArray, contents);
        QFETCH(qint64, limit);
        QCOMPARE(qint64(parse_memory_limit(contents.toStdString()).value_or(-1)), limit);
    }

    void cpu_quota_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<double>("cpus"); // -1 for no quota
        // The text is quota then period, and the result is their quotient: 200000 / 100000 = 2.0
        // CPUs.
        QTest::newRow("v2 two cpus") << QByteArray("200000 100000\n") << 2.0;
        QTest::newRow("v2 one and a half") << QByteArray("150000 100000\n") << 1.5;
        QTest::newRow("v2 max") << QByteArray("max 100000\n") << -1.0;
        QTest::newRow("v1 no quota") << QByteArray("-1 100000\n") << -1.0;
        // A quota under one CPU stays a fraction, 50000 / 100000 = 0.5, and is not rounded to 0 or
        // 1.
        QTest::newRow("v1 joined quota and period") << QByteArray("50000 100000\n") << 0.5;
        QTest::newRow("no period") << QByteArray("200000\n") << -1.0;
        // A period of zero has to be caught before the division and counts as no quota.
        QTest::newRow("zero period") << QByteArray("200000 0\n") << -1.0;
    }
    void cpu_quota()
    {
        QFETCH(QByteArray, contents);
        QFETCH(double, cpus);
        QCOMPARE(parse_cpu_quota(contents.toStdString()).value_or(-1.0), cpus);
    }

    // A parent's tighter limit holds for the groups below it.
    void least_limit_along_the_path()
    {
        const std::map<std::string, std::string> files {
            { "/a/memory.max", "max\n" },
            { "/a/b/memory.max", "4000\n" },
            { "/a/b/c/memory.max", "9000\n" },
            { "/memory.max", "max\n" },
        };
        // Stands in for reading a file: a name missing from the map gives nullopt, as an absent
        // file would. No real control group is touched.
        const auto read = [&files](const std::string& file) -> std::optional<std::string> {
            const auto at = files.find(file);
            return at == files.end() ? std::nullopt : std::optional(at->second);
        };
        // The group's own 9000 loses to its parent's 4000, and the "max" of `/a` and of the root
        // adds no bound.
        QCOMPARE(least_along_path("/a/b/c", "memory.max", read, parse_memory_limit).value_or(-1), 4000);
        // Every level from here up says "max", so the result is none. The 4000 of `/a/b` lies
        // below `/a` and must not count.
        QCOMPARE(least_along_path("/a", "memory.max", read, parse_memory_limit).value_or(-1), -1);
        QCOMPARE(least_along_path("/", "memory.max", read, parse_memory_limit).value_or(-1), -1);
    }
};

QTEST_GUILESS_MAIN(TestCgroup)

#include "test_cgroup.moc"
