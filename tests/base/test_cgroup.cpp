// The control-group readers on the texts the kernel writes, in every form we meet: v2 alone,
// v1 with its controllers named, hybrids, and the ways each says "no limit".

#include "base/cgroup.h"
#include "base/parallel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>

#include <map>

using namespace quillora;

// Feeds the control-group readers short fixed texts and checks the numbers and paths they return,
// then has cgroup_memory read whole trees written to a scratch directory. Qt Test runs a function
// once for each row its _data partner adds, with the row's values fetched by column name. The
// readers answer with an empty optional for "none", which the tables write as "-" or -1. The first
// test works on the real process, whose CPU mask it narrows and then puts back; the others depend
// on no real control group.
class TestCgroup : public QObject {
    Q_OBJECT
private slots:
    // Pinned to one CPU (as taskset does) before anything counts them, the pixel loops use one
    // worker, not one per CPU of the machine.
    void pinned_process_counts_its_cpus()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        QVERIFY(sched_getaffinity(0, sizeof set, &set) == 0);
        // Takes the first CPU the process may use, which need not be CPU 0: a mask of CPUs 2 and 3
        // gives 2. The kernel refuses a mask that holds no permitted CPU. The loop ends because a
        // running thread has at least one CPU in its mask.
        int first = 0;
        while (!CPU_ISSET(first, &set))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        QVERIFY(sched_setaffinity(0, sizeof one, &one) == 0);
        QCOMPARE(worker_count(), 1);
        // The mask read at the start goes back, so the later tests don't stay on one CPU.
        QVERIFY(sched_setaffinity(0, sizeof set, &set) == 0);
    }

    void path_of_the_process_group_data()
    {
        // A line reads id:controllers:path. The v2 hierarchy has id 0 and an empty controller
        // field, hence the two colons in "0::/".
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QByteArray>("controller");
        QTest::addColumn<QByteArray>("path"); // "-" for none
        QTest::newRow("v2 only") << QByteArray("0::/user.slice/app.scope\n") << QByteArray("memory")
                                 << QByteArray("/user.slice/app.scope");
        QTest::newRow("v2 root") << QByteArray("0::/\n") << QByteArray("cpu") << QByteArray("/");
        // The memory line stands between two others, so it has to be found by its controller
        // field, not by its place.
        QTest::newRow("v1 named controller")
            << QByteArray("12:pids:/a\n5:memory:/docker/abc\n3:cpu,cpuacct:/docker/abc\n") << QByteArray("memory")
            << QByteArray("/docker/abc");
        // The controller field can be a comma-separated list. Asking for cpu matches one item of
        // "cpu,cpuacct" and gives /c.
        QTest::newRow("v1 controller in a list")
            << QByteArray("5:memory:/m\n3:cpu,cpuacct:/c\n") << QByteArray("cpu") << QByteArray("/c");
        // Names are compared whole. A match on the first letters would take cpuacct for cpu and
        // give /x.
        QTest::newRow("v1 cpuacct is not cpu") << QByteArray("3:cpuacct:/x\n") << QByteArray("cpu") << QByteArray("-");
        // The v2 line comes first here, so a reader that stopped at the first usable line would
        // give /unified. The v1 lines have to be looked through before v2 is settled on.
        QTest::newRow("hybrid: v1 line wins over v2")
            << QByteArray("0::/unified\n4:memory:/legacy\n") << QByteArray("memory") << QByteArray("/legacy");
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
        // A real path starts with a slash, so "-" can't be mistaken for one.
        const std::optional<std::string> found = cgroup_path(contents.toStdString(), controller.toStdString());
        QCOMPARE(QByteArray::fromStdString(found.value_or("-")), path);
    }

    void memory_limit_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<qint64>("limit"); // -1 for none
        QTest::newRow("v2 number") << QByteArray("2147483648\n") << qint64(2147483648);
        QTest::newRow("v2 max") << QByteArray("max\n") << qint64(-1);
        // This is 2^63 - 4096, the largest signed 64-bit number rounded down to a 4096-byte page.
        // It parses as a valid number, so it has to be recognised as v1's way of saying "no
        // limit".
        QTest::newRow("v1 unlimited") << QByteArray("9223372036854771712\n") << qint64(-1);
        QTest::newRow("v1 number") << QByteArray("536870912\n") << qint64(536870912);
        QTest::newRow("empty") << QByteArray("") << qint64(-1);
        // Digits followed by other characters make the whole text invalid; the leading 12 is not
        // taken as a limit.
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
        // The text is a quota and a period in microseconds, and the result is one divided by the
        // other: 150000 / 100000 is 1.5 CPUs.
        QTest::newRow("v2 two cpus") << QByteArray("200000 100000\n") << 2.0;
        QTest::newRow("v2 one and a half") << QByteArray("150000 100000\n") << 1.5;
        QTest::newRow("v2 max") << QByteArray("max 100000\n") << -1.0;
        // In v1 a quota of -1 means none. Divided like the others it would give -0.00001 CPUs.
        QTest::newRow("v1 no quota") << QByteArray("-1 100000\n") << -1.0;
        // v1 keeps quota and period in two files, and this row has them joined into the v2 form. A
        // share below one CPU stays a fraction: 50000 / 100000 is 0.5.
        QTest::newRow("v1 joined quota and period") << QByteArray("50000 100000\n") << 0.5;
        QTest::newRow("no period") << QByteArray("200000\n") << -1.0;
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
        // A file absent from the map reads as an empty optional, the way a group without that file
        // would.
        const auto read = [&files](const std::string& file) -> std::optional<std::string> {
            const auto at = files.find(file);
            return at == files.end() ? std::nullopt : std::optional(at->second);
        };
        // The group's own 9000 loses to its parent's 4000, and the "max" above them counts as no
        // limit. From /a upwards there is nothing but "max", so the next line expects none.
        QCOMPARE(least_along_path("/a/b/c", "memory.max", read, parse_memory_limit).value_or(-1), 4000);
        QCOMPARE(least_along_path("/a", "memory.max", read, parse_memory_limit).value_or(-1), -1);
        QCOMPARE(least_along_path("/", "memory.max", read, parse_memory_limit).value_or(-1), -1);
    }

    // The memory a group allows and holds, read from a tree laid out as the kernel mounts it.
    void memory_of_the_group_data()
    {
        QTest::addColumn<QByteArray>("groups"); // /proc/self/cgroup
        QTest::addColumn<QStringList>("files"); // "path below the mount=contents"
        QTest::addColumn<qint64>("limit"); // -1 for none
        QTest::addColumn<qint64>("used");
        const QString v2 = "cgroup.controllers=cpu memory\n";
        // Inactive file pages can be dropped under pressure, so they don't count as used:
        // 120000000 - 20000000 = 100000000. The "file" line, 30000000, is not what is taken off.
        QTest::newRow("v2: own limit, in use less dropped file pages")
            << QByteArray("0::/app\n")
            << QStringList { v2, "app/memory.max=300000000\n", "app/memory.current=120000000\n",
                   "app/memory.stat=anon 90000000\nfile 30000000\ninactive_file 20000000\n" }
            << qint64(300'000'000) << qint64(100'000'000);
        // The lower of the two limits holds, 200000000. There is no memory.stat here, so the 1000
        // in use stands unreduced.
        QTest::newRow("v2: memory.high below memory.max")
            << QByteArray("0::/app\n")
            << QStringList { v2, "app/memory.max=300000000\n", "app/memory.high=200000000\n",
                   "app/memory.current=1000\n" }
            << qint64(200'000'000) << qint64(1000);
        // The group with the least left decides, not the one with the smallest limit. The parent
        // has 1000000 - 900000 = 100000 left, the child 500000 - 100000 = 400000, so both numbers
        // come from the parent.
        QTest::newRow("v2: the parent has less left")
            << QByteArray("0::/a/b\n")
            << QStringList { v2, "a/memory.max=1000000\n", "a/memory.current=900000\n", "a/b/memory.max=500000\n",
                   "a/b/memory.current=100000\n" }
            << qint64(1'000'000) << qint64(900'000);
        QTest::newRow("v2: no limit anywhere")
            << QByteArray("0::/a\n") << QStringList { v2, "a/memory.max=max\n", "a/memory.current=5000\n" }
            << qint64(-1) << qint64(-1);
        QTest::newRow("v2: more in use than allowed")
            << QByteArray("0::/a\n") << QStringList { v2, "a/memory.max=1000\n", "a/memory.current=5000\n" }
            << qint64(1000) << qint64(5000);
        // total_inactive_file covers the group and those below it: 100000000 - 4000000 = 96000000.
        // Taking inactive_file instead would give 97000000.
        QTest::newRow("v1: limit, usage, hierarchical inactive file pages")
            << QByteArray("7:memory:/docker/abc\n0::/\n")
            << QStringList { "memory/docker/abc/memory.limit_in_bytes=536870912\n",
                   "memory/docker/abc/memory.usage_in_bytes=100000000\n",
                   "memory/docker/abc/memory.stat=cache 5000000\ninactive_file 3000000\ntotal_inactive_file 4000000\n" }
            << qint64(536'870'912) << qint64(96'000'000);
        QTest::newRow("v1: no limit") << QByteArray("7:memory:/u\n")
                                      << QStringList { "memory/u/memory.limit_in_bytes=9223372036854771712\n",
                                             "memory/u/memory.usage_in_bytes=7000\n" }
                                      << qint64(-1) << qint64(-1);
        // The process is listed under /docker/abc, but the mount has no such folder, so the files
        // at the top of memory/ have to serve.
        QTest::newRow("v1: the container's own group mounted as the root")
            << QByteArray("7:memory:/docker/abc\n")
            << QStringList { "memory/memory.limit_in_bytes=300000000\n", "memory/memory.usage_in_bytes=2000\n" }
            << qint64(300'000'000) << qint64(2000);
        // A limit file is there, but the process is in no memory group, so its 10 must not be
        // reported.
        QTest::newRow("no memory group") << QByteArray("3:cpu:/c\n")
                                         << QStringList { "memory/memory.limit_in_bytes=10\n" } << qint64(-1)
                                         << qint64(-1);
    }
    void memory_of_the_group()
    {
        QFETCH(QByteArray, groups);
        QFETCH(QStringList, files);
        QFETCH(qint64, limit);
        QFETCH(qint64, used);
        QTemporaryDir mount;
        for (const QString& file : files) {
            // The name is what stands before the first "=", and the contents are everything after
            // it. mkpath also succeeds for a folder that exists, as with a group's second file.
            const QString path = mount.filePath(file.section('=', 0, 0));
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // The file is closed, and so flushed, at the end of this turn of the loop, before
            // cgroup_memory reads the tree.
            out.write(file.section('=', 1).toUtf8());
        }
        const std::optional<CgroupMemory> memory = cgroup_memory(groups.toStdString(), mount.path().toStdString());
        QCOMPARE(qint64(memory ? memory->limit : -1), limit);
        QCOMPARE(qint64(memory ? memory->used : -1), used);
        // With 5000 in use of 1000 allowed, left() has to give 0, not -4000.
        if (memory)
            QCOMPARE(qint64(memory->left()), std::max<qint64>(0, limit - used));
    }

    void memory_stat_values_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<qint64>("value"); // -1 for none
        const QByteArray stat("anon 10\nfile 20\ninactive_file 30\ntotal_inactive_file 40\n");
        QTest::newRow("a key") << stat << QByteArray("inactive_file") << qint64(30);
        QTest::newRow("a longer key with the same start") << stat << QByteArray("total_inactive_file") << qint64(40);
        QTest::newRow("a key that is the start of another") << stat << QByteArray("file") << qint64(20);
        // "active_file" is part of "inactive_file", so a plain text search would wrongly find 30.
        QTest::newRow("absent") << stat << QByteArray("active_file") << qint64(-1);
        QTest::newRow("last line without a newline")
            << QByteArray("anon 10\nfile 7") << QByteArray("file") << qint64(7);
    }
    void memory_stat_values()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QByteArray, key);
        QFETCH(qint64, value);
        QCOMPARE(qint64(parse_memory_stat(contents.toStdString(), key.toStdString()).value_or(-1)), value);
    }
};

// The program runs without a GUI application, so it needs no display.
QTEST_GUILESS_MAIN(TestCgroup)

#include "test_cgroup.moc"
