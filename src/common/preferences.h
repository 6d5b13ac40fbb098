#pragma once

#include <QString>
#include <cstdint>

// The process-wide preference values, named after their keys in the "Preferences" section of the
// settings file. They are loaded once at start-up and written back by the four save routines.
namespace velmora {

enum TShutDownAction : std::uint8_t {
    sdaPause = 0,
    sdaPauseAndQuit = 1,
    sdaShutDown = 2,
    sdaForceShutDown = 3,
    sdaReboot = 4,
    sdaForceReboot = 5,
    sdaLogOff = 6,
    sdaForceLogOff = 7,
};

enum TShutDownTimeKind : std::uint8_t {
    stkWhenAbookEnds = 0,
    stkInPeriod = 1,
    stkAtTime = 2,
};

inline constexpr const char* PreferencesSection = "Preferences";

extern QString IniPath;

extern bool Mute;
extern TShutDownAction ShutDownAction;
extern TShutDownTimeKind ShutDownTimeKind;
extern std::uint8_t ShutDownPeriod;
extern bool DownVolumeEnabled;
extern std::int32_t DownVolumePercents;
extern std::uint8_t DownVolumePeriod;
extern bool MultimediaKeySupportEnabled;
extern bool PrescanEnabled;
extern bool AutoCreateLibRecordWhenCallingPlay;
extern std::int32_t SkipCommercialsSecs;
extern bool DisableHardwareMixing;
extern bool FirstRun;
extern bool StartPlaybackAfterImporting;

// Start-up: IniPath := GetIniPath(), then LoadPreferences().
void InitPreferences();
void LoadPreferences();
void SaveMute();
void SaveFirstRun();
void SaveTimerPreferences();
void SaveGeneralPreferences();

} // namespace velmora
