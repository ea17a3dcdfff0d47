#pragma once
// What one loaded add-in library keeps for all of its connection objects (dWendlock): the
// front end that draws its windows, its version record, and the state that the reference
// window's one instance brings with it (the analysis behind its tree, the connections that
// may show a place in the environment's code, whether the window is being built).
//
// Ownership: made once by the library's entry points (or by a test) and kept as long as
// the library is loaded; it must outlive every dWendlock made with it and the reference
// window. The front end and the version record are not owned: they must outlive it.
// Thread rules: the environment's user-interface thread only.

#include <memory>
#include <vector>

#include "addin/addin_ui.h"
#include "analysis/project_analysis.h"
#include "shared/version_record.h"

namespace plixo {

class dWendlock;

struct LibraryState {
  LibraryState(AddInUi& frontEnd, const VersionRecord& versionRecord)
      : ui(frontEnd), version(versionRecord) {}
  LibraryState(const LibraryState&) = delete;
  LibraryState& operator=(const LibraryState&) = delete;

  AddInUi& ui;
  const VersionRecord& version;
  /// The analysis that built the reference window's tree, with the places of its reference
  /// nodes; it outlives the connection that ran it while the tree is shown.
  std::shared_ptr<const ProjectAnalysis> treeAnalysis;
  /// The connections that hold the environment now, in the order they connected.
  std::vector<const dWendlock*> liveConnections;
  /// Set while a connection's ShowReferenceWindow works on the window.
  bool showingReferenceWindow = false;
};

}  // namespace plixo
