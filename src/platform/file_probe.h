// Whether a file can be created at a place, tested by creating it; where a path
// really leads.
#pragma once

#include <string>

// Creates path for writing, closes it and removes it. A symlink at path is never
// followed and an existing file is never truncated, so the probe cannot damage
// anything even when it runs as root in a folder that someone else controls.
// False on failure, with errno telling why.
bool ProbeFileCreation(const std::string& path);

// The path with "." and ".." removed and the symbolic links of its existing part
// resolved (the rest is kept as written), so that neither can hide where the path
// really leads; the lexically normal form when the links cannot be read.
std::string ResolveExistingPart(const std::string& path);
