#pragma once

// The addresses the program opens: the maker's and the program's home pages (Help menu, About box)
// and the page the download tool Pellmoor comes from.
namespace velmora {

inline constexpr const char* CompanyHomePageUrl = "https://norvane.example/";
inline constexpr const char* ProgramHomePageUrl = "https://norvane.example/velmora/";
inline constexpr const char* PellmoorDownloadUrl = "https://norvane.example/pellmoor/";

} // namespace velmora
