#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// The file report: a plain-text listing of a book's files with their details, the overall duration and
// the files that are missing or that no decoder opens. Built from the list alone, so it runs without a
// window and the caller decides how files are probed.
namespace velmora {

// The report's options, as the options dialog hands them over; the defaults are the dialog's.
struct TReportOptions {
    bool Numerate = true;
    bool AddLeadingZeros = false;
    bool FilenamesOnly = true;
    bool PrintDuration = true;
    bool PrintBitrate = false;
    bool PrintFrequency = false;
    bool PrintChannels = false;
};

// Tells a file's bitrate (bits per second), sample rate (Hz), channels and length (ms); false when no
// decoder opens the file. Called on worker threads, several at once: it must keep no shared state. It is
// called only for a regular file, but the file may have become a FIFO or a device by the time it opens
// it: it must open without waiting and refuse what is no regular file (as GetFileInfo does).
using TReportProbe = std::function<bool(const QString& FileName, std::uint32_t& Bitrate, std::uint32_t& Freq,
                                        std::uint32_t& Chans, std::int64_t& LengthMs)>;

// The number of decimal digits of a non-negative number; DigitCount(0) is 1.
int DigitCount(std::int64_t N);
// Number in decimal with leading zeros up to at least Width digits: 7 with width 3 gives "007".
QString FormatZeroPadded(int Number, int Width);

// Clears Lines and fills them with the report of the book AbookName whose files are FilePaths, in list
// order. The files are checked and probed on up to Workers threads at once (0: one per processor, at
// most 8; 1: on the calling thread, one after another); the lines are the same whatever the count. A
// failure the probe throws passes to the caller, the one of the earliest file in the list first.
void BuildReport(const TReportOptions& Options, QStringList& Lines, const QString& AbookName,
                 const QStringList& FilePaths, const TReportProbe& Probe, int Workers = 0);

} // namespace velmora
