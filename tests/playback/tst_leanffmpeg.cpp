// When the lean FFmpeg may stand in for Debian's: while every one of Debian's libraries its stamp names
// is still the build (by GNU build-id) that the lean copy was made beside.
#include "playback/engine/leanffmpeg.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <elf.h>
#include <link.h>

using namespace velmora::audio;

namespace {

// Checks two things: ff::buildId, which reads a file's GNU build-id as a hex string or returns an
// empty one, and ff::leanMatchesInstalled, which compares a stamp of id/path lines with the
// libraries on disk. The build-id tests use a real probe library with a known id, and hand-made
// ELF files whose single PT_NOTE segment holds exactly the bytes each row gives. The stamp tests
// copy the probe under two library names and write a stamp beside a lean folder. Every row reuses
// one temporary folder, so each test first removes what an earlier row left behind.
const QString kProbe = QStringLiteral(VELMORA_BUILDID_PROBE);
const QString kProbeId = QStringLiteral(VELMORA_BUILDID_PROBE_ID);
// Forty hex digits, so fromHex gives the 20 descriptor bytes the build-id notes below declare; it
// is used wherever an id other than the probe's is needed.
const QString kOtherId = QStringLiteral("fedcba9876543210fedcba9876543210fedcba98");

// True only when the file opens and every byte lands; Truncate makes a rerun in the shared folder
// replace the earlier content.
bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies the object's raw bytes, so the structs are written in this machine's layout and byte
// order.
template <class T> QByteArray bytesOf(const T& value) {
    return {reinterpret_cast<const char*>(&value), static_cast<qsizetype>(sizeof value)};
}

// One note: its header, then its name and descriptor as given, padded or not by the caller.
QByteArray note(quint32 nameSize, quint32 descSize, quint32 type, const QByteArray& body) {
    ElfW(Nhdr) header{};
    header.n_namesz = nameSize;
    header.n_descsz = descSize;
    header.n_type = type;
    return bytesOf(header) + body;
}

// An ELF file of this machine's class whose one segment is a PT_NOTE segment of exactly these bytes.
QByteArray elfWithNotes(const QByteArray& notes, quint64 align) {
    ElfW(Ehdr) header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    // The class follows the width of ElfW, so the header claims the same layout as the structs
    // actually written.
    header.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof header;
    header.e_phoff = sizeof header;
    header.e_phentsize = sizeof(ElfW(Phdr));
    header.e_phnum = 1;
    ElfW(Phdr) segment{};
    segment.p_type = PT_NOTE;
    // The notes start right after the single program header: on a 64-bit build, 64 + 56 = 120.
    segment.p_offset = sizeof header + sizeof segment;
    segment.p_filesz = static_cast<decltype(segment.p_filesz)>(notes.size());
    segment.p_memsz = segment.p_filesz;
    segment.p_align = static_cast<decltype(segment.p_align)>(align);
    return bytesOf(header) + bytesOf(segment) + notes;
}

} // namespace

class TestLeanFfmpeg : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void buildIdOfAFile_data() {
        // A null array selects the probe. QByteArray("") is empty but not null, so the "empty" row
        // really writes a zero-byte file.
        QTest::addColumn<QByteArray>("content"); // empty: the probe library itself
        QTest::addColumn<QString>("id");
        QTest::newRow("a library") << QByteArray() << kProbeId;
        // The first 64 bytes are a 64-bit ELF header alone, with none of the program headers it
        // points to.
        QTest::newRow("only its ELF header") << read(kProbe).left(64) << QString();
        QTest::newRow("not ELF") << QByteArray("deb http://example.org/debian bookworm main\n") << QString();
        QTest::newRow("empty") << QByteArray("") << QString();
    }

    void buildIdOfAFile() {
        QFETCH(QByteArray, content);
        QFETCH(QString, id);
        QString file = kProbe;
        if (!content.isNull()) {
            file = m_dir.filePath(QStringLiteral("file"));
            QVERIFY(write(file, content));
        }
        QCOMPARE(QString::fromStdString(ff::buildId(file.toStdString())), id);
    }

    // Hand-made note segments, read to their last byte and not one further (the sanitizers see to it).
    void buildIdAmongNotes_data() {
        QTest::addColumn<QByteArray>("notes");
        QTest::addColumn<quint64>("align");
        QTest::addColumn<QString>("id");
        // Four bytes including the NUL, which matches the name size of 4 that every note here
        // declares.
        const QByteArray gnu("GNU\0", 4);
        const QByteArray id = QByteArray::fromHex(kOtherId.toLatin1());
        // A 12-byte header, a 4-byte name and a 4-byte descriptor make 20 bytes, already on a
        // 4-byte boundary, so the build-id note follows with no gap.
        const QByteArray other = note(4, 4, 1, gnu + QByteArray(4, 'x'));
        const QByteArray buildIdNote = note(4, 20, NT_GNU_BUILD_ID, gnu + id);
        QTest::newRow("after another note") << other + buildIdNote << quint64(4) << kOtherId;
        // At 8-byte alignment the name is padded from 4 to 8 bytes and the 20-byte descriptor to
        // 24.
        QTest::newRow("after another note, 8-aligned")
            << note(4, 4, 1, gnu + QByteArray(4, '\0') + QByteArray(8, 'x')) +
                   note(4, 20, NT_GNU_BUILD_ID, gnu + QByteArray(4, '\0') + id + QByteArray(4, '\0'))
            << quint64(8) << kOtherId;
        // The last note's descriptor ends the segment short of its padding.
        QTest::newRow("unpadded last note") << other + note(4, 1, 1, gnu + "x") << quint64(4) << QString();
        QTest::newRow("unpadded last note, 8-aligned")
            << note(4, 1, 1, gnu + QByteArray(4, '\0') + "x") << quint64(8) << QString();
        QTest::newRow("unpadded last name")
            << note(3, 0, 1, QByteArray("GN\0", 3)) << quint64(4) << QString();
        // Seven bytes cut the 12-byte note header partway through.
        QTest::newRow("truncated header") << other + buildIdNote.left(7) << quint64(4) << QString();
        // A full header that promises a name and a descriptor, followed by nothing.
        QTest::newRow("header alone") << buildIdNote.left(12) << quint64(4) << QString();
        // Sizes this large can wrap around when added to an offset; the expected result is still
        // no id.
        QTest::newRow("huge name size")
            << note(0xffffffffU, 20, NT_GNU_BUILD_ID, gnu + id) << quint64(4) << QString();
        QTest::newRow("huge descriptor size")
            << note(4, 0xffffffffU, NT_GNU_BUILD_ID, gnu + id) << quint64(4) << QString();
        // One descriptor byte more than the 20 that are present.
        QTest::newRow("descriptor beyond the segment")
            << note(4, 21, NT_GNU_BUILD_ID, gnu + id) << quint64(4) << QString();
        QTest::newRow("empty segment") << QByteArray() << quint64(4) << QString();
    }

    void buildIdAmongNotes() {
        QFETCH(QByteArray, notes);
        QFETCH(quint64, align);
        QFETCH(QString, id);
        const QString file = m_dir.filePath(QStringLiteral("notes"));
        QVERIFY(write(file, elfWithNotes(notes, align)));
        QCOMPARE(QString::fromStdString(ff::buildId(file.toStdString())), id);
    }

    void noFileNoId() {
        QCOMPARE(ff::buildId(m_dir.filePath(QStringLiteral("no-such-file")).toStdString()), std::string());
    }

    void stampAgainstTheInstalledLibraries_data() {
        QTest::addColumn<QString>("stamp"); // %1: Debian's folder, %2: the probe's build-id, %3: another
        QTest::addColumn<bool>("matches");
        // %1, %2 and %3 are filled by arg(installed, kProbeId, kOtherId) in the test.
        const QString one = QStringLiteral("%2 %1/libone.so.1\n");
        const QString two = QStringLiteral("%2 %1/libtwo.so.2.3.4\n");
        QTest::newRow("every library the same build") << one + two << true;
        QTest::newRow("blank lines") << "\n" + one + "\n" + two << true;
        QTest::newRow("one rebuilt since") << one + QStringLiteral("%3 %1/libtwo.so.2.3.4\n") << false;
        // The stamp names a file that was never installed.
        QTest::newRow("one removed") << one + QStringLiteral("%2 %1/libtwo.so.2.3.5\n") << false;
        // libtwo.so.2 is asked for, but no line names it.
        QTest::newRow("one not named") << one << false;
        QTest::newRow("a line without a path") << one + two + "%2\n" << false;
        QTest::newRow("a line without an id") << one + two + QStringLiteral(" %1/libtwo.so.2.3.4\n") << false;
        QTest::newRow("empty") << QString() << false;
        // The "-" sentinel makes the test write no stamp file at all.
        QTest::newRow("none") << QStringLiteral("-") << false;
    }

    void stampAgainstTheInstalledLibraries() {
        QFETCH(QString, stamp);
        QFETCH(bool, matches);
        // Debian's libraries, by soname and by the file with the full version.
        const QString installed = m_dir.filePath(QStringLiteral("debian"));
        const QString lean = m_dir.filePath(QStringLiteral("lean"));
        QVERIFY(QDir().mkpath(installed) && QDir().mkpath(lean));
        for (const QString& name : {QStringLiteral("libone.so.1"), QStringLiteral("libtwo.so.2.3.4")}) {
            // QFile::copy does not overwrite, so the copy from an earlier row is removed first.
            QFile::remove(installed + "/" + name);
            QVERIFY(QFile::copy(kProbe, installed + "/" + name));
        }
        const QString path = lean + "/" + ff::kLeanStampName;
        // Removed so that a row writing no stamp is not fed the previous row's stamp.
        QFile::remove(path);
        if (stamp != QStringLiteral("-")) {
            QVERIFY(write(path, stamp.arg(installed, kProbeId, kOtherId).toUtf8()));
        }
        // The libraries are asked for by soname only; the stamp's lines name the fully versioned
        // files that were copied above.
        QCOMPARE(ff::leanMatchesInstalled(lean.toStdString(), {"libone.so.1", "libtwo.so.2"}), matches);
    }
};

QTEST_GUILESS_MAIN(TestLeanFfmpeg)
#include "tst_leanffmpeg.moc"
