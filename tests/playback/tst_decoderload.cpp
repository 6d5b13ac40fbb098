// The decoder libraries are opened at run time: when one of them lacks what the engine calls (here a
// libavcodec.so.59 that is not FFmpeg's, found first through LD_LIBRARY_PATH), the version check names
// it and no file opens, without a crash.
#include "playback/uplayback.h"
#include "playbacktest.h"

#include <QtTest>

using namespace velmora;
using namespace velmora::test;

class TestDecoderLoad : public QObject {
    Q_OBJECT

private slots:
    void checkNamesTheLibrary() {
        const TLibraryVersionCheck check = CheckDecoderLibraryVersion();
        QVERIFY(!check.Ok);
        QCOMPARE(check.Library, QStringLiteral("libavcodec"));
        QVERIFY2(check.Required.startsWith(QStringLiteral("59.")), qPrintable(check.Required));
    }

    void noFileOpens() {
        std::uint32_t bitrate = 0, freq = 0, chans = 0;
        std::int64_t lengthMs = 0;
        QVERIFY(
            !GetFileInfo(fixture(QStringLiteral("tone_cbr_44100_2.mp3")), bitrate, freq, chans, lengthMs));
        QVERIFY(InitSoundOutput().isEmpty());
        TChannelHandle channel = 7;
        QVERIFY(
            !OpenAndPlay(channel, fixture(QStringLiteral("tone_cbr_44100_2.mp3")), 100, 0, 44100, 1.0, 0.0));
        QCOMPARE(channel, TChannelHandle{0});
        FreeSoundOutput();
    }
};

QTEST_GUILESS_MAIN(TestDecoderLoad)
#include "tst_decoderload.moc"
