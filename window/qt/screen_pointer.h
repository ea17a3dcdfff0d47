#pragma once
// The application-wide mouse pointer: the hourglass while a command is busy, the default
// otherwise. A single setting, not a stack: setting it twice needs one reset.

namespace plixo {

void SetScreenBusy(bool busy);
bool ScreenBusy();

}  // namespace plixo
