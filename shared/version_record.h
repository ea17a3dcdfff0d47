#pragma once
// The add-in's identity and version, as its library's version record holds them: one
// record for every program and library, made from the version of the build
// (shared/version.h, generated from project(VERSION)).

#include "shared/version.h"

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
    PLIXO_PRODUCT_NAME,
    PLIXO_FILE_VERSION,
    PLIXO_VERSION_MAJOR,
    PLIXO_VERSION_MINOR,
    PLIXO_VERSION_REVISION,
    PLIXO_FILE_DESCRIPTION,
    PLIXO_INTERNAL_NAME,
    PLIXO_ORIGINAL_FILENAME,
    PLIXO_LEGAL_COPYRIGHT,
    PLIXO_COMPANY_NAME,
    PLIXO_COMMENTS,
};

/// Title of messages that give no caption of their own.
inline constexpr const char* kAppTitle = "Plixo";

}  // namespace plixo
