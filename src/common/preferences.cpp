/*
 * Holds the preference values declared in the header, fills them from the settings file and writes
 * groups of them back. InitPreferences sets IniPath once and has to run before any load or save,
 * since every IniFile here is opened on that path. LoadPreferences passes each number through a
 * range check, so a hand-edited value out of range falls back to its default instead of becoming
 * an enumerator that does not exist. Each save routine opens a fresh IniFile, writes only its own
 * keys and swallows any failure.
 */
#include "common/preferences.h"

#include "common/error.h"
#include "common/inifile.h"
#include "common/paths.h"

#include <QFileInfo>

namespace velmora {

// Set by InitPreferences; every load and save opens the file named here.
QString IniPath;

// These initialisers match setDefaults, so the values are the defaults even before LoadPreferences
// runs.
bool Mute = false;
TShutDownAction ShutDownAction = sdaShutDown;
TShutDownTimeKind ShutDownTimeKind = stkInPeriod;
std::uint8_t ShutDownPeriod = 2;
bool DownVolumeEnabled = true;
std::int32_t DownVolumePercents = 5;
std::uint8_t DownVolumePeriod = 2;
bool MultimediaKeySupportEnabled = false;
bool PrescanEnabled = false;
bool AutoCreateLibRecordWhenCallingPlay = true;
std::int32_t SkipCommercialsSecs = 30;
bool DisableHardwareMixing = false;
bool FirstRun = true;
bool StartPlaybackAfterImporting = true;

namespace {

// Shared by setDefaults and the range checks, so a missing file and a rejected value end in the
// same number.
constexpr TShutDownAction DefaultShutDownAction = sdaShutDown;
constexpr TShutDownTimeKind DefaultShutDownTimeKind = stkInPeriod;
constexpr int DefaultShutDownPeriod = 2;
constexpr int DefaultDownVolumePercents = 5;
constexpr int DefaultDownVolumePeriod = 2;
constexpr int DefaultSkipCommercialsSecs = 30;

const QString Section = QString::fromLatin1(PreferencesSection);

void setDefaults() {
    Mute = false;
    ShutDownAction = DefaultShutDownAction;
    ShutDownTimeKind = DefaultShutDownTimeKind;
    ShutDownPeriod = DefaultShutDownPeriod;
    DownVolumeEnabled = true;
    DownVolumePercents = DefaultDownVolumePercents;
    DownVolumePeriod = DefaultDownVolumePeriod;
    MultimediaKeySupportEnabled = false;
    PrescanEnabled = false;
    AutoCreateLibRecordWhenCallingPlay = true;
    SkipCommercialsSecs = DefaultSkipCommercialsSecs;
    DisableHardwareMixing = false;
    FirstRun = true;
    StartPlaybackAfterImporting = true;
}

// A stored value outside [low, high] falls back to the default.
int readRanged(const IniFile& ini, QStringView key, int defaultValue, int low, int high) {
    // readInteger already gives the default for a missing or non-numeric value; this check adds
    // the range, e.g. ShutDownPeriod=12 is above 9 and gives 2.
    const int value = ini.readInteger(Section, key, defaultValue);
    return value < low || value > high ? defaultValue : value;
}

// Saving never reports anything: a settings file we cannot write costs the user only the remembered
// value. The first failing write ends the routine, the keys before it stay written.
template <typename Writes> void saveSilently(Writes writes) {
    // The IniFile is made inside the try, so whatever its construction throws is swallowed along
    // with the writes.
    try {
        IniFile ini(IniPath);
        writes(ini);
    } catch (...) {
    }
}

} // namespace

void InitPreferences() {
    IniPath = GetIniPath();
    LoadPreferences();
}

void LoadPreferences() {
    // A folder or a missing path resets every value, so a reload after the file was deleted drops
    // the current values as well.
    if (!QFileInfo(IniPath).isFile()) {
        setDefaults(); // and the file stays absent until the first save
        return;
    }
    const IniFile ini(IniPath);
    Mute = ini.readBool(Section, u"Mute", false);
    // The bounds 0..7 cover every TShutDownAction value, and 0..2 below every TShutDownTimeKind
    // value, so the casts always name a real enumerator.
    ShutDownAction =
        static_cast<TShutDownAction>(readRanged(ini, u"ShutDownAction", DefaultShutDownAction, 0, 7));
    ShutDownTimeKind =
        static_cast<TShutDownTimeKind>(readRanged(ini, u"ShutDownTimeKind", DefaultShutDownTimeKind, 0, 2));
    ShutDownPeriod =
        static_cast<std::uint8_t>(readRanged(ini, u"ShutDownPeriod", DefaultShutDownPeriod, 0, 9));
    DownVolumeEnabled = ini.readBool(Section, u"DownVolumeEnabled", true);
    DownVolumePercents = readRanged(ini, u"DownVolumePercents", DefaultDownVolumePercents, 0, 95);
    // Only steps of 5 are kept: 37 passes the 0..95 range but becomes 5 here.
    if (DownVolumePercents % 5 != 0) {
        DownVolumePercents = DefaultDownVolumePercents;
    }
    DownVolumePeriod =
        static_cast<std::uint8_t>(readRanged(ini, u"DownVolumePeriod", DefaultDownVolumePeriod, 0, 5));
    MultimediaKeySupportEnabled = ini.readBool(Section, u"MultimediaKeySupportEnabled", false);
    PrescanEnabled = ini.readBool(Section, u"PrescanEnabled", false);
    AutoCreateLibRecordWhenCallingPlay = ini.readBool(Section, u"AutoCreateLibRecordWhenCallingPlay", true);
    SkipCommercialsSecs = readRanged(ini, u"SkipCommercialsSecs", DefaultSkipCommercialsSecs, 5, 5400);
    DisableHardwareMixing = ini.readBool(Section, u"DisableHardwareMixing", false);
    FirstRun = ini.readBool(Section, u"FirstRun", true);
    StartPlaybackAfterImporting = ini.readBool(Section, u"StartPlaybackAfterImporting", true);
}

void SaveMute() {
    saveSilently([](IniFile& ini) { ini.writeBool(Section, u"Mute", Mute); });
}

void SaveFirstRun() {
    saveSilently([](IniFile& ini) { ini.writeBool(Section, u"FirstRun", FirstRun); });
}

void SaveTimerPreferences() {
    saveSilently([](IniFile& ini) {
        // The byte-sized enums and periods widen to a 32-bit integer and are stored as plain
        // decimal numbers, which readRanged reads back.
        ini.writeInteger(Section, u"ShutDownAction", ShutDownAction);
        ini.writeInteger(Section, u"ShutDownTimeKind", ShutDownTimeKind);
        ini.writeInteger(Section, u"ShutDownPeriod", ShutDownPeriod);
        ini.writeBool(Section, u"DownVolumeEnabled", DownVolumeEnabled);
        ini.writeInteger(Section, u"DownVolumePercents", DownVolumePercents);
        ini.writeInteger(Section, u"DownVolumePeriod", DownVolumePeriod);
    });
}

void SaveGeneralPreferences() {
    saveSilently([](IniFile& ini) {
        ini.writeBool(Section, u"MultimediaKeySupportEnabled", MultimediaKeySupportEnabled);
        ini.writeBool(Section, u"PrescanEnabled", PrescanEnabled);
        ini.writeBool(Section, u"AutoCreateLibRecordWhenCallingPlay", AutoCreateLibRecordWhenCallingPlay);
        ini.writeInteger(Section, u"SkipCommercialsSecs", SkipCommercialsSecs);
        ini.writeBool(Section, u"DisableHardwareMixing", DisableHardwareMixing);
    });
}

} // namespace velmora
