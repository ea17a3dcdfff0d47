// The one table of what registration writes.

#include "addin/registration_keys.h"

#include "addin/identity.h"
#include "platform/com.h"

namespace plixo {
namespace {

using Content = RegistrationValue::Content;

RegistrationValue Text(RegistrationRoot root, std::string key, std::string name, std::string text) {
  return RegistrationValue{root, std::move(key), std::move(name), Content::kText, std::move(text), 0};
}

RegistrationValue Number(std::string key, std::string name, std::uint32_t number) {
  return RegistrationValue{RegistrationRoot::kUser, std::move(key), std::move(name), Content::kNumber, {}, number};
}

RegistrationValue Library(std::string key, Content content) {
  return RegistrationValue{RegistrationRoot::kClasses, std::move(key), {}, content, {}, 0};
}

RegistrationValue Kept(RegistrationValue value) {
  value.keepExisting = true;
  return value;
}

}  // namespace

std::string ProgIdSubkey() { return kProgId; }

std::string ClassSubkey() { return "CLSID\\" + platform::GuidToString(CLSID_dWendlock); }

std::string TypeLibVersionSubkey() {
  return "TypeLib\\" + platform::GuidToString(LIBID_Plixo) + "\\" + kTypeLibVersion;
}

std::string AddInSubkey() { return std::string(kAddInsRoot) + "\\" + kProgId; }

std::vector<RegistrationValue> RegistrationValues(const std::string& typeLibPlatform) {
  constexpr RegistrationRoot kClasses = RegistrationRoot::kClasses;
  const std::string clsid = platform::GuidToString(CLSID_dWendlock);
  const std::string progId = ProgIdSubkey();
  const std::string cls = ClassSubkey();
  const std::string lib = TypeLibVersionSubkey();
  const std::string addIn = AddInSubkey();
  return {
      Text(kClasses, progId, "", kProgId),
      Text(kClasses, progId + "\\CLSID", "", clsid),

      Text(kClasses, cls, "", kProgId),
      Library(cls + "\\InprocServer32", Content::kLibraryPath),
      Text(kClasses, cls + "\\InprocServer32", "ThreadingModel", "Apartment"),
      Text(kClasses, cls + "\\ProgID", "", kProgId),
      Text(kClasses, cls + "\\TypeLib", "", platform::GuidToString(LIBID_Plixo)),
      Text(kClasses, cls + "\\VERSION", "", kTypeLibVersion),

      Text(kClasses, lib, "", kTypeLibHelpString),
      Library(lib + "\\0\\" + typeLibPlatform, Content::kLibraryPath),
      Text(kClasses, lib + "\\FLAGS", "", "0"),
      Library(lib + "\\HELPDIR", Content::kLibraryFolder),

      Text(RegistrationRoot::kUser, addIn, "FriendlyName", kAddInFriendlyName),
      Text(RegistrationRoot::kUser, addIn, "Description", kAddInDescription),
      // The add-in's load setting: written here and nowhere else, and only where the
      // record has none yet (an update or a new registration keeps the user's choice).
      Kept(Number(addIn, kLoadBehaviorName, kAddInLoadBehavior)),
      Number(addIn, "CommandLineSafe", kAddInCommandLineSafe),
  };
}

std::vector<RegistrationTree> RegistrationTrees() {
  return {{RegistrationRoot::kUser, AddInSubkey()},
          {RegistrationRoot::kClasses, TypeLibVersionSubkey()},
          {RegistrationRoot::kClasses, ClassSubkey()},
          {RegistrationRoot::kClasses, ProgIdSubkey()}};
}

}  // namespace plixo
