// Moves put off until the application starts again: the next start of the
// same application stands in for the next start of the system.
//
// A move that failed is written as destination=source into the [Rename]
// section of a file beside the application, named like its configuration
// file with ".rename" in place of ".ini". Start-up carries the entries out
// before the main script runs, in file order and never replacing anything,
// writes each outcome to the system log and removes the file.
#pragma once

#include <string>

#include "com/hresult.h"

namespace library {

// The move file of an application path: its last "." and what follows
// replaced by ".rename" (appended when the file name has no ".").
std::string DelayedMovesFileFor(const std::string& applicationPath);

// Adds one entry (disk paths) to the move file.
com::HRESULT RecordDelayedMove(const std::string& movesFile, const std::string& from, const std::string& to);

// Carries out and removes the move file, if there is one; the number of
// entries that failed.
int CarryOutDelayedMoves(const std::string& movesFile);

}  // namespace library
