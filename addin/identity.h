#pragma once
// The add-in library's component identity: its class, the class's default interface and
// the type library that holds them. Fixed for every build.

#include "platform/com.h"

namespace plixo {

// {B9A186DE-F10A-4D46-B04C-A32E484D07A5}: the class dWendlock.
inline constexpr platform::GUID CLSID_dWendlock{
    0xB9A186DE, 0xF10A, 0x4D46, {0xB0, 0x4C, 0xA3, 0x2E, 0x48, 0x4D, 0x07, 0xA5}};
// {6BAB6F41-928B-4994-9376-A3694C8CBFBE}: _dWendlock, the class's default interface (no members).
inline constexpr platform::GUID IID__dWendlock{
    0x6BAB6F41, 0x928B, 0x4994, {0x93, 0x76, 0xA3, 0x69, 0x4C, 0x8C, 0xBF, 0xBE}};
// {A7B8B663-8A02-4009-9EE5-E8295E7AF543}: the type library Plixo.
inline constexpr platform::GUID LIBID_Plixo{
    0xA7B8B663, 0x8A02, 0x4009, {0x9E, 0xE5, 0xE8, 0x29, 0x5E, 0x7A, 0xF5, 0x43}};

/// The type library's name, a point and the class name.
inline constexpr const char* kProgId = "Plixo.dWendlock";
inline constexpr const char* kTypeLibName = "Plixo";
inline constexpr const char* kTypeLibHelpString = "Zarno's Cross Reference";
inline constexpr int kTypeLibMajor = 1;
inline constexpr int kTypeLibMinor = 1;
inline constexpr const char* kTypeLibVersion = "1.1";

// The add-in registration record, below the environment's key of the current user.
inline constexpr const char* kAddInFriendlyName = "Zarno's Cross Reference";
inline constexpr const char* kAddInDescription = "VB Cross Reference";
inline constexpr int kAddInLoadBehavior = 1;  // load when the environment starts
inline constexpr int kAddInCommandLineSafe = 1;

}  // namespace plixo
