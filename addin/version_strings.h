#pragma once
// The texts and numbers of the library's version record, as preprocessor definitions so
// that the Windows resource script (com/wendlock.rc) and the C++ constant kVersion
// (version_record.h) are made from the one list. Plain C preprocessor only.

#define PLIXO_VERSION_MAJOR 1
#define PLIXO_VERSION_MINOR 1
#define PLIXO_VERSION_BUILD 0
#define PLIXO_VERSION_REVISION 6
#define PLIXO_FILE_VERSION "1.01.0006"
#define PLIXO_PRODUCT_NAME "Zarno's Cross Reference"
#define PLIXO_FILE_DESCRIPTION "Visual Basic Cross Reference AddIn"
#define PLIXO_INTERNAL_NAME "Wendlock"
#define PLIXO_ORIGINAL_FILENAME "Wendlock.dll"
#define PLIXO_LEGAL_COPYRIGHT "Copyright (C) 2026 The Plixo developers. Free to use and to pass on."
#define PLIXO_COMPANY_NAME "The Plixo developers"
#define PLIXO_COMMENTS "Cross reference of Visual Basic 6 projects"
