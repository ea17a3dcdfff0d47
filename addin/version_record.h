#pragma once
// The add-in's identity and version, as its library's version record holds them.

namespace plixo {

struct VersionRecord {
  const char* productName;
  const char* fileVersion;  // "1.01.0006"
  int major;
  int minor;
  int revision;
  const char* fileDescription;
  const char* internalName;
  const char* originalFilename;
  const char* legalCopyright;
  const char* companyName;
  const char* comments;
};

inline constexpr VersionRecord kVersion{
    "Zarno's Cross Reference",
    "1.01.0006",
    1,
    1,
    6,
    "Visual Basic Cross Reference AddIn",
    "Wendlock",
    "Wendlock.dll",
    "Copyright (C) 2026 The Plixo developers. Free to use and to pass on.",
    "The Plixo developers",
    "Cross reference of Visual Basic 6 projects",
};

/// Title of messages that give no caption of their own.
inline constexpr const char* kAppTitle = "Plixo";

}  // namespace plixo
