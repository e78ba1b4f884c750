#pragma once
// The program's name and version as shown to users.

namespace corvanite {

inline constexpr const char* kProgramName = "corvanite";        // lower case: commands, signature
inline constexpr const char* kProgramTitle = "Corvanite";       // title case: captions, user texts
inline constexpr const char* kProgramVersion = "0.1.0";

}  // namespace corvanite
